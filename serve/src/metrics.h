// The service's counters, written out in the Prometheus text format.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace bv::serve {

// Upper bounds of the latency histogram's buckets, in seconds.
inline constexpr std::array<double, 12> kLatencyBuckets = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                                           0.01,   0.025,   0.05,   0.1,   0.5,    1.0};

class Metrics {
 public:
  // One request of an operation, its outcome ("ok", "refused", "retry",
  // "error") and the seconds it took.
  void request(std::string_view operation, std::string_view outcome, double seconds);
  std::atomic<std::uint64_t> decisions{0};
  std::atomic<std::uint64_t> rewards{0};
  std::atomic<std::uint64_t> late_feedback{0};
  // Decisions that a commit discarded without feedback.
  std::atomic<std::uint64_t> discarded{0};
  std::atomic<std::uint64_t> scheduled_commits{0};

  // The text, with the engine gauges that `engines` appends.
  std::string text(const std::string& engines) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::uint64_t> requests_;
  std::array<std::uint64_t, kLatencyBuckets.size()> buckets_{};
  std::uint64_t count_ = 0;
  double sum_ = 0.0;
};

}  // namespace bv::serve
