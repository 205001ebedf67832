// A steady run of decisions and their feedback allocates nothing through
// operator new once the engine is warm: the request buffers are reused, and
// the response itself is the only allocation, made with malloc.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bv/protocol/responder.h"
#include "engine_fixtures.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// Kept out of line: the checks that pair new with delete cannot see through it.
[[gnu::noinline]] void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace bv {
namespace {

TEST(Allocation, SteadyDecisionsAllocateOnlyTheirResponses) {
  Responder responder(testing::make_engine(testing::one_pair_config({"a", "b", "c"})));
  constexpr int kWarm = 8;
  constexpr int kCounted = 100;
  // Every request text is built before anything is counted.
  std::vector<std::string> feedback;
  for (int id = 1; id <= kWarm + kCounted; ++id) {
    feedback.push_back(R"({"op":"feedback","decision_id":)" + std::to_string(id) +
                       R"(,"reward":0.25,"observed":true})");
  }
  const std::string choose = R"({"op":"choose","role":"r","context":"c","allowed":["c","a"]})";
  int answered = 0;
  const auto pair = [&](int round) {
    const OwnedText decision = responder.request(choose);
    const OwnedText accepted = responder.request(feedback[static_cast<std::size_t>(round)]);
    answered += decision.view().find("\"ok\":true") != std::string_view::npos &&
                accepted.view() == R"({"data":{"accepted":true},"ok":true})";
  };
  // The first rounds size the buffers that the later ones reuse.
  for (int round = 0; round < kWarm; ++round) pair(round);
  const long before = allocations.load();
  for (int round = kWarm; round < kWarm + kCounted; ++round) pair(round);
  const long during = allocations.load() - before;
  EXPECT_EQ(answered, kWarm + kCounted);
  EXPECT_EQ(during, 0);
}

}  // namespace
}  // namespace bv
