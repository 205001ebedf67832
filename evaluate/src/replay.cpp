#include "bv_evaluate/replay.h"

#include <algorithm>
#include <array>
#include <bit>

#include "bv_evaluate/seeds.h"
#include "run_crossing.h"

namespace bv::evaluate {

namespace {

// The allowed names of each role's masks as the engine's choose takes them:
// views of the log's identifiers, put together without allocating and kept
// per role while its mask stays (a log's masks rarely change).
class ChooseNames {
 public:
  explicit ChooseNames(const Config& log_config) : roles_(log_config.roles.size()) {
    for (std::size_t r = 0; r < roles_.size(); ++r) {
      for (const std::string& action : log_config.roles[r].actions) roles_[r].actions.emplace_back(action);
    }
  }

  // The role's actions whose bits are set in `mask`, in the role's order.
  std::span<const std::string_view> allowed(std::uint16_t role, std::uint32_t mask) {
    RoleNames& names = roles_[role];
    if (mask != names.mask) {
      names.mask = mask;
      names.count = 0;
      for (std::uint32_t rest = mask; rest != 0; rest &= rest - 1)
        names.allowed[names.count++] = names.actions[static_cast<std::size_t>(std::countr_zero(rest))];
    }
    return std::span<const std::string_view>(names.allowed.data(), names.count);
  }

 private:
  struct RoleNames {
    std::vector<std::string_view> actions;  // every action of the role
    std::uint32_t mask = 0;                 // the mask `allowed` holds, 0 for none yet
    std::size_t count = 0;
    std::array<std::string_view, kMaxActionsPerRole> allowed;
  };
  std::vector<RoleNames> roles_;  // per role of the log
};

// The replay's state between steps: it goes through the steps in order, one
// at a time, and never looks ahead.
class Replayer {
 public:
  Replayer(const DecisionLog& log, Engine& engine, const Config& candidate, bool follows_log, ReplaySeeds seeds,
           bool keep_horizon)
      : log_(log),
        config_(&log.config),
        candidate_(candidate),
        follows_log_(follows_log),
        engine_(engine),
        names_(log.config),
        coin_(seeds.coin),
        keep_horizon_(keep_horizon),
        blocks_(block_count(log)) {
    lapsing_.reserve(kMaxPending);
    totals_.block_w.assign(blocks_, 0.0);
    totals_.block_wr.assign(blocks_, 0.0);
  }

  // False when the engine refused the step; failure() says why.
  bool step(const Step& step);
  // The totals, once every step is through.
  ReplayTotals finish();
  const Failure& failure() const { return failure_; }

 private:
  bool refused(const Step& step, const Error& error) {
    failure_ = Failure{ExitStatus::internal, "the candidate engine refused line " + std::to_string(step.line) +
                                                 " of the log: " + error.message};
    return false;
  }
  bool commit(const Step& step);
  bool end_encounter(const Step& step);
  bool decision(const Step& step);
  // A later run of the log begins (run_crossing.h).
  bool cross(const Step& step);

  const DecisionLog& log_;
  const Config* config_;  // the current run's
  Config candidate_;      // the candidate's configuration in the current run
  bool follows_log_;      // the reference: it takes up each run's configuration
  Engine& engine_;
  ChooseNames names_;
  std::uint64_t coin_;
  bool keep_horizon_;
  std::size_t blocks_;
  std::uint64_t event_ = 0;      // decisions so far
  std::uint64_t encounter_ = 0;  // commits so far
  ReplayTotals totals_;
  std::vector<std::uint64_t> lapsing_;  // rejected decisions still pending
  std::uint32_t accepted_here_ = 0;     // accepted events in the current encounter
  Failure failure_;
};

bool Replayer::commit(const Step& step) {
  lapsing_.clear();
  const Status committed = engine_.commit_encounter();
  return committed.ok() || refused(step, committed.error());
}

bool Replayer::end_encounter(const Step& step) {
  if (accepted_here_ > 0) ++totals_.accepted_encounters;
  if (keep_horizon_) totals_.horizon.push_back(accepted_here_);
  accepted_here_ = 0;
  return commit(step);
}

bool Replayer::cross(const Step& step) {
  // What the candidate holds of the last encounter is committed: it goes on.
  if (!engine_.at_clean_boundary() && !end_encounter(step)) return false;
  const Run& run = log_.runs[step.run];
  const Status crossed = cross_into_run(run, engine_, candidate_, follows_log_);
  if (!crossed.ok()) return refused(step, crossed.error());
  config_ = &run.config;
  names_ = ChooseNames(run.config);
  return true;
}

bool Replayer::step(const Step& step) {
  switch (step.kind) {
    case StepKind::commit:
      ++encounter_;
      return end_encounter(step);
    case StepKind::run:
      return cross(step);
    case StepKind::age: {
      // Ageing needs a clean encounter boundary. The log had one; should the
      // replay have issued decisions since its last commit (a hand-written
      // log), they are committed first.
      if (!engine_.at_clean_boundary() && !commit(step)) return false;
      const Status aged = engine_.age_scores(step.age_steps);
      return aged.ok() || refused(step, aged.error());
    }
    case StepKind::decision:
      return decision(step);
  }
  return true;
}

bool Replayer::decision(const Step& step) {
  // Rejected decisions stay pending until the commit; where they would
  // reach the engine's limit, some are answered as not observed, which
  // consumes them and learns nothing, as the commit's discard would.
  if (lapsing_.size() + 1 >= kMaxPending) {
    for (const std::uint64_t id : lapsing_) {
      const Result<bool> released = engine_.feedback(id, false, 0.0);
      if (!released.ok()) return refused(step, released.error());
    }
    lapsing_.clear();
  }
  const std::string_view role = config_->roles[step.role].id;
  const Result<Decision> chosen = engine_.choose(role, config_->contexts[step.context],
                                                 names_.allowed(step.role, step.allowed), false);
  if (!chosen.ok()) return refused(step, chosen.error());
  const Decision& decision = chosen.value();
  const std::string_view logged = config_->roles[step.role].actions[step.action];
  double q = 0.0;  // the candidate's probability of the logged action
  for (const ActionProbability& entry : decision.probabilities)
    if (entry.action == logged) q = entry.probability;

  const double w = q / step.probability;
  totals_.sum_w += w;
  totals_.sum_w2 += w * w;
  totals_.sum_wr += w * step.reward;
  totals_.sum_w2r += w * w * step.reward;
  totals_.sum_w2r2 += w * w * step.reward * step.reward;
  // Encounters after the last commit belong to the last block.
  const std::size_t block = std::min<std::size_t>(
      blocks_ - 1, static_cast<std::size_t>(encounter_ * blocks_ / std::max<std::uint64_t>(1, log_.encounters)));
  totals_.block_w[block] += w;
  totals_.block_wr[block] += w * step.reward;
  const double p_min = log_.smallest_probability;
  const double chance = p_min * w;
  totals_.expected_accepted += chance;
  totals_.accepted_variance += chance * (1.0 - chance);

  // The coin is drawn for every event, so that it stays the same event's
  // coin for every candidate.
  const double coin = event_coin(coin_, event_++);
  const double ratio = p_min / step.probability;
  const bool accepted = decision.action == logged && (ratio >= 1.0 || coin < ratio);
  if (!accepted) {
    lapsing_.push_back(decision.decision_id);
    return true;
  }
  totals_.accepted.add(step.reward);
  ++accepted_here_;
  const Result<bool> learned = engine_.feedback(decision.decision_id, true, step.reward);
  if (!learned.ok()) return refused(step, learned.error());
  return true;
}

ReplayTotals Replayer::finish() {
  if (accepted_here_ > 0) {
    ++totals_.accepted_encounters;
    if (keep_horizon_) totals_.horizon.push_back(accepted_here_);
  }
  return std::move(totals_);
}

}  // namespace

std::size_t block_count(const DecisionLog& log) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(log.encounters, 1, kBlocks));
}

Outcome<ReplayTotals> replay(const DecisionLog& log, const Candidate& candidate, ReplaySeeds seeds,
                             bool keep_horizon) {
  Config config = candidate.config;
  config.seed = seeds.engine;
  Result<Engine> created = Engine::create(config);
  if (!created.ok()) return Failure{ExitStatus::invalid_parameters, created.error().message};
  Engine& engine = created.value();
  if (const Status started = start_candidate(log, engine, config); !started.ok())
    return Failure{ExitStatus::internal, "the candidate cannot start from the log's snapshot: " + started.error().message};
  Replayer replayer(log, engine, config, candidate.follows_log, seeds, keep_horizon);
  bool ok = true;
  for_each_step_chunk(log, [&](std::span<const Step> steps) {
    for (const Step& step : steps)
      if (!(ok = replayer.step(step))) return false;
    return true;
  });
  if (!ok) return replayer.failure();
  return replayer.finish();
}

}  // namespace bv::evaluate
