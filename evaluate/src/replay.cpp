#include "bv_evaluate/replay.h"

#include "bv_evaluate/seeds.h"
#include "commit_timing.h"
#include "decision_response.h"
#include "engine_handle.h"
#include "request_texts.h"

namespace bv::evaluate {

namespace {

// The engine keeps at most this many decisions pending, and issues at most
// this many in one encounter.
constexpr std::size_t kPendingLimit = 1024;
constexpr std::size_t kEncounterLimit = 4096;

// Each role's probability keys, one per action.
std::vector<std::vector<std::string>> probability_keys(const Configuration& config) {
  std::vector<std::vector<std::string>> keys;
  for (const RoleActions& role : config.roles) {
    keys.emplace_back();
    for (const std::string& action : role.actions) keys.back().push_back(probability_key(action));
  }
  return keys;
}

Failure fault(const Step& step, std::string_view response) {
  return Failure{ExitStatus::internal, "the candidate engine answered line " + std::to_string(step.line) +
                                           " of the log with " + std::string(response)};
}

}  // namespace

Outcome<ReplayTotals> replay(const DecisionLog& log, const Candidate& candidate, ReplaySeeds seeds,
                             bool keep_horizon) {
  Configuration config = candidate.config;
  config.seed = seeds.engine;
  EngineHandle engine(write_configuration(config));
  if (!engine.ok()) return Failure{ExitStatus::invalid_parameters, EngineHandle::last_error()};

  RequestTexts texts(log.config);
  const std::vector<std::vector<std::string>> keys = probability_keys(log.config);
  ProbabilityCache probability_cache;
  const double p_min = log.smallest_probability;
  std::uint64_t coin = seeds.coin;
  ReplayTotals totals;
  std::vector<std::uint64_t> lapsing;  // rejected decisions still pending
  std::uint32_t accepted_here = 0;
  std::size_t issued_since_commit = 0;  // decisions since the engine's last commit
  QueuedPairs queued(log.config, config.parameters.decay == 0.0);

  auto release_lapsing = [&]() -> std::optional<Failure> {
    // Not observed: the decision is consumed and nothing is learned, as the
    // commit's discard would have done.
    for (const std::uint64_t id : lapsing) {
      const std::string_view response = engine.request(texts.feedback(id, 0.0, false));
      if (response != R"({"data":{"accepted":false},"ok":true})") return Failure{ExitStatus::internal, std::string(response)};
    }
    lapsing.clear();
    return std::nullopt;
  };

  auto commit = [&] {
    lapsing.clear();
    issued_since_commit = 0;
    queued.clear();
    return engine.succeeds(kCommitRequest);
  };

  std::optional<Failure> failure;
  auto stop = [&failure](Failure reason) {
    failure = std::move(reason);
    return false;
  };
  for_each_step_chunk(log, [&](std::span<const Step> steps) {
  for (std::size_t at = 0; at < steps.size(); ++at) {
    const Step& step = steps[at];
    if (step.kind == StepKind::commit) {
      if (accepted_here > 0) ++totals.accepted_encounters;
      if (keep_horizon) totals.horizon.push_back(accepted_here);
      accepted_here = 0;
      // A commit with nothing queued changes no score and no draw: it only
      // discards the pending decisions and counts the encounter, neither of
      // which any later choice depends on. One with evidence may wait as
      // QueuedPairs allows. Either waits while the engine's limits leave
      // room for the longest encounter of the log.
      queued.close_encounter();
      const bool waits =
          queued.may_wait(steps, at + 1) && issued_since_commit + log.largest_encounter <= kEncounterLimit;
      if (!waits && !commit()) return stop(fault(step, engine.last_response()));
      continue;
    }
    if (step.kind == StepKind::age) {
      // Ageing needs a clean encounter boundary.
      if (issued_since_commit > 0 && !commit()) return stop(fault(step, engine.last_response()));
      if (!engine.succeeds(texts.age(step.age_steps))) return stop(fault(step, engine.last_response()));
      continue;
    }
    // The commit that waited is made before the first choice that reads it.
    if (queued.waiting(queued.pair(step)) && !commit()) return stop(fault(step, engine.last_response()));
    if (lapsing.size() + 1 >= kPendingLimit)
      if (auto lapsed = release_lapsing()) return stop(*lapsed);
    const std::string_view response = engine.request(texts.choose(step.role, step.context, step.allowed));
    ++issued_since_commit;
    const auto chosen = read_decision(response, keys[step.role], step.allowed, step.action, probability_cache,
                                      static_cast<std::uint32_t>(queued.pair(step) * 32 + step.action));
    if (!chosen) return stop(fault(step, response));

    const double w = chosen->logged_probability / step.probability;
    totals.sum_w += w;
    totals.sum_w2 += w * w;
    totals.sum_wr += w * step.reward;
    totals.sum_w2r += w * w * step.reward;
    totals.sum_w2r2 += w * w * step.reward * step.reward;
    const double chance = p_min * w;
    totals.expected_accepted += chance;
    totals.accepted_variance += chance * (1.0 - chance);

    bool accepted = chosen->chose_logged;
    if (accepted) {
      const double ratio = p_min / step.probability;
      if (ratio < 1.0) accepted = static_cast<double>(splitmix64(coin) >> 11) * 0x1.0p-53 < ratio;
    }
    if (!accepted) {
      lapsing.push_back(chosen->decision_id);
      continue;
    }
    totals.accepted.add(step.reward);
    ++accepted_here;
    queued.queue(queued.pair(step));
    const std::string_view answer = engine.request(texts.feedback(chosen->decision_id, step.reward, true));
    if (answer != R"({"data":{"accepted":true},"ok":true})") return stop(fault(step, answer));
  }
  return true;
  });
  if (failure) return *failure;
  if (accepted_here > 0) {
    ++totals.accepted_encounters;
    if (keep_horizon) totals.horizon.push_back(accepted_here);
  }
  return totals;
}

}  // namespace bv::evaluate
