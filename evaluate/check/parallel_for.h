// work(i) for every i below count, on `jobs` threads, each taking the next
// i as it finishes one.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace bv::evaluate::check {

template <class Work>
void parallel_for(std::size_t count, std::size_t jobs, Work work) {
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < jobs; ++t) threads.emplace_back(run);
  run();
  for (auto& thread : threads) thread.join();
}

}  // namespace bv::evaluate::check
