#include "bv_evaluate/seeds.h"

#include <bv/tools_api.h>

#include <unordered_set>

namespace bv::evaluate {

namespace {
// Seeds stay within 2^53 - 1, as every integer the engine takes, so that
// a JavaScript host reads the report's seeds exactly.
constexpr std::uint64_t kSeedMask = (std::uint64_t{1} << 53) - 1;

// FNV-1a over bytes, then a final mix.
struct Digest {
  std::uint64_t state = 0xCBF29CE484222325ULL;
  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) state = (state ^ p[i]) * 0x100000001B3ULL;
  }
  template <class T>
  void value(const T& v) {
    bytes(&v, sizeof v);
  }
};
}  // namespace

std::uint64_t log_digest(const DecisionLog& log) {
  Digest digest;
  const std::string config = config_text(log.config);
  digest.bytes(config.data(), config.size());
  // Each later run's header and how the candidates cross into it: a log
  // that differs only in a later run's configuration or migration gets
  // other seeds. (A log of one run digests as it always did.)
  for (std::size_t r = 1; r < log.runs.size(); ++r) {
    const Run& run = log.runs[r];
    const std::string text = config_text(run.config);
    digest.bytes(text.data(), text.size());
    digest.value(run.start);
    digest.value(run.options.reseed);
    for (const bv::migrate::Rename& rename : run.options.renames) {
      const std::string renamed = bv::migrate::rename_text(rename);
      digest.bytes(renamed.data(), renamed.size() + 1);
    }
    digest.value(run.options.initial_score.kind);
    digest.value(run.options.initial_score.value);
  }
  for_each_step_chunk(log, [&](std::span<const Step> steps) {
    for (const Step& step : steps) {
      digest.value(step.reward);
      digest.value(step.probability);
      digest.value(step.allowed);
      digest.value(step.role);
      digest.value(step.context);
      digest.value(step.action);
      digest.value(step.kind);
      digest.value(step.age_steps);
      if (step.kind == StepKind::run) digest.value(step.run);
    }
  });
  return splitmix64(digest.state);
}

std::vector<ReplaySeeds> derive_seeds(std::uint64_t digest, std::uint64_t log_seed, std::size_t replays) {
  std::unordered_set<std::uint64_t> taken{log_seed};
  // A seed already taken moves on to the next free value, so the result
  // depends only on the order of derivation.
  auto fresh = [&](std::uint64_t value) {
    value &= kSeedMask;
    while (!taken.insert(value).second) value = (value + 1) & kSeedMask;
    return value;
  };
  std::uint64_t state = digest ^ log_seed ^ 0x5EEDC0DE5EEDC0DEULL;
  std::vector<ReplaySeeds> out(replays);
  for (ReplaySeeds& seeds : out) {
    seeds.engine = fresh(splitmix64(state));
    seeds.coin = fresh(splitmix64(state));
  }
  return out;
}

}  // namespace bv::evaluate
