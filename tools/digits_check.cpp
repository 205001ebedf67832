// bv_digits_check: compares the fast double writer with the reference laid
// out over the standard library's shortest form, on random doubles: in turn
// a uniform bit pattern, a score in [-1, 1] and a probability in (0, 1].
//
//   bv_digits_check COUNT [SEED] [THREADS]
//
// Each thread draws from its own SplitMix64 stream, started from SEED
// (default 1); patterns that are not finite are drawn again, so COUNT doubles
// are compared in all. Each double is also written as the second of a pair,
// after the one before it, and both texts of the pair compared. Prints "N compared, D differences" and each difference
// (at most ten) with its bit pattern; exits 1 when there is any.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bv/json/digits.h"
#include "bv/engine/rng.h"
#include "double_rule_reference.h"

namespace {

constexpr std::uint64_t kPrintedDifferences = 10;

std::atomic<std::uint64_t> differences{0};
std::mutex print_lock;

void report(double value, const char* written, const char* written_end, const char* expected,
            const char* expected_end) {
  if (differences.fetch_add(1) >= kPrintedDifferences) return;
  const std::lock_guard<std::mutex> hold(print_lock);
  std::printf("0x%016" PRIx64 ": written %.*s, expected %.*s\n", std::bit_cast<std::uint64_t>(value),
              static_cast<int>(written_end - written), written, static_cast<int>(expected_end - expected), expected);
}

// The pair's texts against the reference's two.
bool pair_as_expected(double first, const char* first_expected, std::size_t first_size, double second,
                      const char* second_expected, std::size_t second_size, std::size_t gap) {
  char text[2 * bv::kMaxDoubleText + 64];
  const bv::DoubleEnds ends = bv::write_double_pair(text, first, gap, second);
  const char* const second_at = ends.first + gap;
  return static_cast<std::size_t>(ends.first - text) == first_size &&
         std::memcmp(text, first_expected, first_size) == 0 &&
         static_cast<std::size_t>(ends.second - second_at) == second_size &&
         std::memcmp(second_at, second_expected, second_size) == 0;
}

void compare(std::uint64_t state, std::uint64_t count) {
  char written[bv::kMaxDoubleText];
  char expected[bv::reference::kMaxText];
  char previous_expected[bv::reference::kMaxText] = "0.0";
  std::size_t previous_size = 3;
  double previous = 0.0;
  for (std::uint64_t k = 0; k < count;) {
    double value = 0.0;
    switch (k % 3) {
      case 0: value = std::bit_cast<double>(bv::next_u64(state)); break;
      case 1: value = 2.0 * bv::next_unit(state) - 1.0; break;
      default: value = 1.0 / (1.0 + std::exp(40.0 * (bv::next_unit(state) - 0.5))); break;
    }
    if (!std::isfinite(value)) continue;
    ++k;
    const char* const written_end = bv::write_double(written, value);
    const char* const expected_end = bv::reference::write_double(expected, value);
    if (written_end - written != expected_end - expected ||
        std::memcmp(written, expected, static_cast<std::size_t>(written_end - written)) != 0) {
      report(value, written, written_end, expected, expected_end);
    }
    const auto expected_size = static_cast<std::size_t>(expected_end - expected);
    if (!pair_as_expected(previous, previous_expected, previous_size, value, expected, expected_size, k % 64)) {
      static constexpr char kInPair[] = "otherwise in a pair";
      report(value, kInPair, kInPair + sizeof kInPair - 1, expected, expected_end);
    }
    previous = value;
    std::memcpy(previous_expected, expected, expected_size);
    previous_size = expected_size;
  }
}

bool parse(const char* text, std::uint64_t& value) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text, &end, 0);
  return errno == 0 && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t count = 0;
  std::uint64_t seed = 1;
  std::uint64_t threads = std::max(1U, std::thread::hardware_concurrency());
  if (argc < 2 || argc > 4 || !parse(argv[1], count) || (argc > 2 && !parse(argv[2], seed)) ||
      (argc > 3 && (!parse(argv[3], threads) || threads == 0 || threads > 1024))) {
    std::fprintf(stderr, "usage: bv_digits_check COUNT [SEED] [THREADS]\n");
    return 2;
  }

  std::uint64_t seeds = seed;
  std::vector<std::thread> workers;
  for (std::uint64_t t = 0; t < threads; ++t) {
    const std::uint64_t share = count / threads + (t < count % threads ? 1 : 0);
    workers.emplace_back(compare, bv::next_u64(seeds), share);
  }
  for (std::thread& worker : workers) worker.join();

  std::printf("%" PRIu64 " compared, %" PRIu64 " differences\n", count, differences.load());
  return differences.load() == 0 ? 0 : 1;
}
