// bv_digits_check: compares the fast double writer with the double rule
// laid out over two references, the standard library's shortest form and
// Dragonbox's shortest decimal.
//
//   bv_digits_check COUNT [SEED] [THREADS]
//   bv_digits_check edges [THREADS]
//
// With COUNT, random doubles: in turn a uniform bit pattern, a score in
// [-1, 1] and a probability in (0, 1]. Each thread draws from its own
// SplitMix64 stream, started from SEED (default 1); patterns that are not
// finite are drawn again, so COUNT doubles are compared in all.
// With edges, every double of the places random doubles almost never reach
// (see edge_doubles), and the negation of each.
// Each double is also written as the second of a pair, after the one before
// it, and both texts of the pair compared. Prints "N compared, D
// differences" and each difference (at most ten) with its bit pattern;
// exits 1 when there is any.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

// One double against both references, alone and as the second of a pair
// after `previous` (whose expected text is kept there too).
struct Previous {
  double value = 0.0;
  char expected[bv::reference::kMaxText] = "0.0";
  std::size_t size = 3;
};

void compare_one(double value, Previous& previous, std::size_t gap) {
  char written[bv::kMaxDoubleText];
  char expected[bv::reference::kMaxText];
  char by_dragonbox[bv::reference::kMaxText];
  const char* const written_end = bv::write_double(written, value);
  const char* const expected_end = bv::reference::write_double(expected, value);
  const char* const by_dragonbox_end = bv::reference::write_double_by_dragonbox(by_dragonbox, value);
  const auto expected_size = static_cast<std::size_t>(expected_end - expected);
  if (static_cast<std::size_t>(written_end - written) != expected_size ||
      std::memcmp(written, expected, expected_size) != 0) {
    report(value, written, written_end, expected, expected_end);
  }
  if (static_cast<std::size_t>(by_dragonbox_end - by_dragonbox) != expected_size ||
      std::memcmp(by_dragonbox, expected, expected_size) != 0) {
    static constexpr char kByDragonbox[] = "otherwise by Dragonbox";
    report(value, kByDragonbox, kByDragonbox + sizeof kByDragonbox - 1, expected, expected_end);
  }
  if (!pair_as_expected(previous.value, previous.expected, previous.size, value, expected, expected_size, gap)) {
    static constexpr char kInPair[] = "otherwise in a pair";
    report(value, kInPair, kInPair + sizeof kInPair - 1, expected, expected_end);
  }
  previous.value = value;
  std::memcpy(previous.expected, expected, expected_size);
  previous.size = expected_size;
}

void compare_random(std::uint64_t state, std::uint64_t count) {
  Previous previous;
  for (std::uint64_t k = 0; k < count;) {
    double value = 0.0;
    switch (k % 3) {
      case 0: value = std::bit_cast<double>(bv::next_u64(state)); break;
      case 1: value = 2.0 * bv::next_unit(state) - 1.0; break;
      default: value = 1.0 / (1.0 + std::exp(40.0 * (bv::next_unit(state) - 0.5))); break;
    }
    if (!std::isfinite(value)) continue;
    ++k;
    compare_one(value, previous, k % 64);
  }
}

// Where the spacing of doubles changes, random doubles almost never land:
// every power of two with its neighbour on either side; the doubles about
// the subnormal boundary and the smallest subnormals; every double nearest
// a decimal of at most four significant digits in [1e-6, 1], with its
// neighbours (the everyday 0.5, 0.25, 0.125 among them).
std::vector<double> edge_doubles() {
  std::vector<double> out;
  const auto with_neighbours = [&out](double value) {
    for (double v : {std::nextafter(value, 0.0), value, std::nextafter(value, INFINITY)}) {
      if (std::isfinite(v)) out.push_back(v);
    }
  };
  for (int e = -1074; e <= 1023; ++e) with_neighbours(std::ldexp(1.0, e));
  constexpr std::uint64_t kAround = std::uint64_t{1} << 20;
  constexpr std::uint64_t kSmallestNormal = std::uint64_t{1} << 52;
  for (std::uint64_t bits = kSmallestNormal - kAround; bits < kSmallestNormal + kAround; ++bits) {
    out.push_back(std::bit_cast<double>(bits));
  }
  for (std::uint64_t bits = 0; bits < kAround; ++bits) out.push_back(std::bit_cast<double>(bits));
  // d * 10^-x for four-digit d: shorter decimals are among them with
  // trailing zeros.
  for (int x = 3; x <= 10; ++x) {
    for (int d = 1000; d <= 9999; ++d) {
      char text[32];
      std::snprintf(text, sizeof text, "%de-%d", d, x);
      double value = 0.0;
      std::from_chars(text, text + std::strlen(text), value);
      if (value >= 1e-6 && value <= 1.0) with_neighbours(value);
    }
  }
  const std::size_t positive = out.size();
  for (std::size_t k = 0; k < positive; ++k) out.push_back(-out[k]);
  return out;
}

void compare_listed(const std::vector<double>& values, std::size_t from, std::size_t to) {
  Previous previous;
  for (std::size_t k = from; k < to; ++k) compare_one(values[k], previous, k % 64);
}

bool parse(const char* text, std::uint64_t& value) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text, &end, 0);
  return errno == 0 && *end == '\0';
}

void usage() { std::fprintf(stderr, "usage: bv_digits_check COUNT [SEED] [THREADS] | edges [THREADS]\n"); }

bool parse_threads(const char* text, std::uint64_t& threads) {
  return parse(text, threads) && threads != 0 && threads <= 1024;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t threads = std::max(1U, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  std::uint64_t count = 0;
  if (argc >= 2 && std::strcmp(argv[1], "edges") == 0) {
    if (argc > 3 || (argc == 3 && !parse_threads(argv[2], threads))) {
      usage();
      return 2;
    }
    const std::vector<double> values = edge_doubles();
    count = values.size();
    for (std::uint64_t t = 0; t < threads; ++t) {
      workers.emplace_back(compare_listed, std::cref(values), values.size() * t / threads,
                           values.size() * (t + 1) / threads);
    }
    for (std::thread& worker : workers) worker.join();
  } else {
    std::uint64_t seed = 1;
    if (argc < 2 || argc > 4 || !parse(argv[1], count) || (argc > 2 && !parse(argv[2], seed)) ||
        (argc > 3 && !parse_threads(argv[3], threads))) {
      usage();
      return 2;
    }
    std::uint64_t seeds = seed;
    for (std::uint64_t t = 0; t < threads; ++t) {
      const std::uint64_t share = count / threads + (t < count % threads ? 1 : 0);
      workers.emplace_back(compare_random, bv::next_u64(seeds), share);
    }
    for (std::thread& worker : workers) worker.join();
  }
  std::printf("%" PRIu64 " compared, %" PRIu64 " differences\n", count, differences.load());
  return differences.load() == 0 ? 0 : 1;
}
