/*
 * Collects request counts and latencies under a mutex and writes them, with the atomic counters,
 * as one Prometheus text. Each finished request updates the outcome count, the histogram, the
 * total and the sum in one locked step, and the text reads them under the same lock, so these
 * figures agree with each other. The atomic counters are read after the lock is released and may
 * be slightly newer.
 */
#include "metrics.h"

#include <cstdio>

namespace bv::serve {
namespace {

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

void counter(std::string& out, std::string_view name, std::string_view help, std::uint64_t value) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n# TYPE ").append(name).append(" counter\n");
  out.append(name).append(" ").append(std::to_string(value)).append("\n");
}

}  // namespace

void Metrics::request(std::string_view operation, std::string_view outcome, double seconds) {
  std::lock_guard lock(mutex_);
  ++requests_[{std::string(operation), std::string(outcome)}];
  // Buckets are cumulative, as Prometheus expects: 0.003 s adds to the seven bounds from 0.005 up.
  // A request over 1 s adds to none and shows only in the +Inf line, which is written from count_.
  for (std::size_t i = 0; i < kLatencyBuckets.size(); ++i) {
    if (seconds <= kLatencyBuckets[i]) ++buckets_[i];
  }
  ++count_;
  sum_ += seconds;
}

std::string Metrics::text(const std::string& engines) const {
  std::string out;
  {
    std::lock_guard lock(mutex_);
    out += "# HELP bv_requests_total Requests answered, by operation and outcome.\n";
    out += "# TYPE bv_requests_total counter\n";
    for (const auto& [key, value] : requests_) {
      out += "bv_requests_total{op=\"" + key.first + "\",outcome=\"" + key.second + "\"} " + std::to_string(value) + "\n";
    }
    out += "# HELP bv_request_seconds Time from a request's arrival to its answer.\n";
    out += "# TYPE bv_request_seconds histogram\n";
    for (std::size_t i = 0; i < kLatencyBuckets.size(); ++i) {
      out += "bv_request_seconds_bucket{le=\"" + number(kLatencyBuckets[i]) + "\"} " + std::to_string(buckets_[i]) + "\n";
    }
    out += "bv_request_seconds_bucket{le=\"+Inf\"} " + std::to_string(count_) + "\n";
    out += "bv_request_seconds_sum " + number(sum_) + "\n";
    out += "bv_request_seconds_count " + std::to_string(count_) + "\n";
  }
  counter(out, "bv_decisions_total", "Decisions issued.", decisions.load());
  counter(out, "bv_rewards_total", "Feedback accepted.", rewards.load());
  // One figure from two counters: decisions dropped without feedback plus feedback that came too
  // late.
  counter(out, "bv_late_feedback_total",
          "Decisions discarded by a commit before their feedback, and feedback that came after.",
          late_feedback.load() + discarded.load());
  counter(out, "bv_scheduled_commits_total", "Commits made by the service's schedule.", scheduled_commits.load());
  out += engines;
  return out;
}

}  // namespace bv::serve
