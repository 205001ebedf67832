// Feedback, commit, ageing and inspection.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bv/engine/engine.h"
#include "engine_fixtures.h"

namespace bv {
namespace {

using testing::choose_ok;
using testing::error_of;

// Follows a reward through the engine: a decision is issued, feedback turns it into evidence,
// commit folds the evidence into the scores and closes the encounter, and ageing shrinks scores
// between encounters. Several tests write scores, samples or the encounter counter straight into
// the engine, to reach a state without playing up to it. Refused operations are checked against a
// copy of the whole state taken just before. Expected scores are compared with == where the
// arithmetic lands on the same double, and within 1e-15 elsewhere.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Role "r" with a and b, role "s" with w, contexts c and d.
Config learning_config(double learning_rate, double decay, double max_update) {
  Config config = testing::one_pair_config();
  // Cells run by role, then context, then action: r/c/a, r/c/b, r/d/a, r/d/b, s/c/w, s/d/w at 0 to
  // 5. Changing the roles or contexts moves the positions named below.
  config.roles = {Role{"r", {"a", "b"}}, Role{"s", {"w"}}};
  config.contexts = {"c", "d"};
  config.learning_rate = learning_rate;
  config.decay = decay;
  config.max_update = max_update;
  config.exploration = 0.1;
  return config;
}

// Cell positions in learning_config.
constexpr std::size_t kRCA = 0, kRCB = 1, kRDA = 2, kSC = 4;

// Issues a decision on one action and answers it.
void reward(Engine& engine, const char* role, const char* context, const char* action, double value) {
  // A single allowed action leaves the draw no choice, so the reward lands on the named cell
  // whatever the scores and the generator state are.
  const Decision decision = choose_ok(engine, role, context, {action});
  ASSERT_TRUE(engine.feedback(decision.decision_id, true, value).ok());
}

TEST(Feedback, QueuesObservedRewardsAsEvidenceForTheChosenCell) {
  Engine engine = testing::make_engine(learning_config(0.5, 0.0, 1.0));
  reward(engine, "r", "c", "b", 0.75);
  reward(engine, "r", "c", "b", -0.25);
  reward(engine, "s", "c", "w", 1.0);
  EXPECT_EQ(engine.evidence[kRCB].reward_sum, 0.5);
  EXPECT_EQ(engine.evidence[kRCB].count, 2u);
  EXPECT_EQ(engine.evidence[kSC].count, 1u);
  EXPECT_EQ(engine.evidence[kRCA].count, 0u);
  EXPECT_EQ(engine.queued, 3u);
  EXPECT_TRUE(engine.pending.empty());
  // Feedback learns nothing by itself.
  EXPECT_EQ(engine.cells[kRCB].score, 0.0);
  EXPECT_EQ(engine.cells[kRCB].samples, 0u);
}

TEST(Feedback, UnobservedAndBaselineDecisionsAreConsumedWithoutEvidence) {
  Engine engine = testing::make_engine(learning_config(0.5, 0.0, 1.0));
  const Decision unobserved = choose_ok(engine, "r", "c", {"a"});
  const Decision baseline = choose_ok(engine, "r", "c", {"a", "b"}, true);
  const Result<bool> first = engine.feedback(unobserved.decision_id, false, 1.0);
  const Result<bool> second = engine.feedback(baseline.decision_id, true, 1.0);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  // A false value is not a refusal: the feedback was accepted and the decision consumed, but
  // nothing was queued.
  EXPECT_FALSE(first.value());
  EXPECT_FALSE(second.value());
  EXPECT_TRUE(engine.pending.empty());
  EXPECT_EQ(engine.queued, 0u);
  for (const Evidence& e : engine.evidence) EXPECT_EQ(e.count, 0u);
}

TEST(Feedback, RefusalsChangeNothing) {
  Engine engine = testing::make_engine(learning_config(0.5, 0.0, 1.0));
  const Decision answered = choose_ok(engine, "r", "c", {"a"});
  ASSERT_TRUE(engine.feedback(answered.decision_id, true, 0.5).ok());
  const Decision waiting = choose_ok(engine, "r", "d", {"a"});

  // nextafter gives the first doubles outside [-1,1], so the bounds are tested as tightly as a
  // double allows. An infinite reward is refused even when unobserved, though it would not be
  // learned from. Ids start at 1, so 0 is unknown.
  const struct {
    std::uint64_t id;
    bool observed;
    double reward;
    const char* message;
  } cases[] = {
      {waiting.decision_id, true, std::nextafter(1.0, 2.0), "reward must be finite and in [-1,1]"},
      {waiting.decision_id, true, std::nextafter(-1.0, -2.0), "reward must be finite and in [-1,1]"},
      {waiting.decision_id, true, kNaN, "reward must be finite and in [-1,1]"},
      {waiting.decision_id, false, std::numeric_limits<double>::infinity(), "reward must be finite and in [-1,1]"},
      // The reward is tested before the lookup.
      {99, true, 2.0, "reward must be finite and in [-1,1]"},
      {answered.decision_id, true, 0.0, "unknown, stale or already consumed decision"},
      {0, true, 0.0, "unknown, stale or already consumed decision"},
      {99, false, 0.0, "unknown, stale or already consumed decision"},
  };
  for (const auto& c : cases) {
    const testing::EngineState before = testing::state_of(engine);
    EXPECT_EQ(error_of(engine.feedback(c.id, c.observed, c.reward)), c.message) << c.id;
    testing::expect_same_state(engine, before);
  }
  // The decision that met a bad reward can still take a good one.
  EXPECT_TRUE(engine.feedback(waiting.decision_id, true, -1.0).value());
}

TEST(Feedback, DecisionsOfAnEarlierEncounterAreStale) {
  Engine engine = testing::make_engine(learning_config(0.5, 0.0, 1.0));
  const Decision decision = choose_ok(engine, "r", "c", {"a"});
  ASSERT_TRUE(testing::commit(engine).ok());
  EXPECT_EQ(error_of(engine.feedback(decision.decision_id, true, 1.0)), "unknown, stale or already consumed decision");
}

TEST(Commit, FoldsEvidenceWithDecayAndCap) {
  Engine engine = testing::make_engine(learning_config(0.5, 0.1, 0.25));
  engine.cells[kRCA].score = 0.2;
  engine.cells[kRCA].samples = 3;
  engine.cells[kRDA].score = -0.5;
  engine.cells[kRDA].samples = 1;
  reward(engine, "r", "c", "a", 1.0);
  reward(engine, "r", "c", "a", 0.0);
  const Result<Inspection> inspection = testing::commit(engine);
  ASSERT_TRUE(inspection.ok());

  // Decay comes first: 0.2 * 0.9 = 0.18. The mean reward is (1.0 + 0.0) / 2 = 0.5, and going half
  // of the way there adds 0.16, giving 0.34. The whole change of 0.14 is under the cap of 0.25.
  EXPECT_NEAR(engine.cells[kRCA].score, 0.34, 1e-15);
  EXPECT_EQ(engine.cells[kRCA].samples, 5u);
  // This cell had no evidence in the encounter and still decays, -0.5 * 0.9 = -0.45, while its
  // sample count stays.
  EXPECT_NEAR(engine.cells[kRDA].score, -0.45, 1e-15);
  EXPECT_EQ(engine.cells[kRDA].samples, 1u);
  // Cells that never had evidence keep exactly zero.
  EXPECT_EQ(testing::bits(engine.cells[kRCB].score), testing::bits(0.0));
  EXPECT_EQ(inspection.value().cells[kRCA].score, engine.cells[kRCA].score);
}

TEST(Commit, ChangeIsCappedAndScoresStayInRange) {
  // Rate 1.0 aims straight at the mean reward, so the cap decides: from 0 towards 1.0 the score
  // gets only 0.25, and three rewards move it no further than one would. A cap of 2.0 lets one
  // commit go the full way from -1 to 1.
  const struct {
    double learning_rate, decay, max_update, start;
    std::vector<double> rewards;
    double expected;
  } cases[] = {
      {1.0, 0.0, 0.25, 0.0, {1.0, 1.0, 1.0}, 0.25},
      {1.0, 0.0, 0.25, 0.0, {-1.0}, -0.25},
      {1.0, 0.0, 2.0, -1.0, {1.0}, 1.0},
      {1.0, 0.0, 2.0, 1.0, {-1.0, -1.0}, -1.0},
      {0.5, 1.0, 2.0, 0.8, {}, 0.0},  // decay alone, driven by another cell's evidence
  };
  for (const auto& c : cases) {
    Engine engine = testing::make_engine(learning_config(c.learning_rate, c.decay, c.max_update));
    engine.cells[kRCA].score = c.start;
    engine.cells[kRCA].samples = 1;
    for (double value : c.rewards) reward(engine, "r", "c", "a", value);
    // A commit with nothing queued skips decay, so another cell has to supply evidence for the
    // decay-only row.
    if (c.rewards.empty()) reward(engine, "s", "d", "w", 0.5);
    ASSERT_TRUE(testing::commit(engine).ok());
    EXPECT_EQ(engine.cells[kRCA].score, c.expected) << c.start << " cap " << c.max_update;
    EXPECT_EQ(engine.cells[kRCA].samples, 1 + c.rewards.size());
  }
}

TEST(Commit, WithNothingQueuedOnlyClosesTheEncounter) {
  // A decay of 0.5 would halve the score to 0.25. Finding 0.5 after the commit shows that decay
  // runs only when some evidence is queued.
  Engine engine = testing::make_engine(learning_config(0.5, 0.5, 1.0));
  engine.cells[kRCA].score = 0.5;
  engine.cells[kRCA].samples = 2;
  (void)choose_ok(engine, "r", "c", {"a"});
  const Decision unobserved = choose_ok(engine, "r", "c", {"b"});
  ASSERT_TRUE(engine.feedback(unobserved.decision_id, false, 0.0).ok());
  const Result<Inspection> inspection = testing::commit(engine);
  ASSERT_TRUE(inspection.ok());
  EXPECT_EQ(engine.cells[kRCA].score, 0.5);
  EXPECT_EQ(engine.cells[kRCA].samples, 2u);
  EXPECT_EQ(engine.encounter, 1u);
  EXPECT_TRUE(engine.at_clean_boundary());
  EXPECT_EQ(inspection.value().encounter, 1u);
  EXPECT_EQ(inspection.value().pending, 0u);
  EXPECT_EQ(inspection.value().queued, 0u);
}

TEST(Commit, ResetsTheEncounterState) {
  Engine engine = testing::make_engine(learning_config(0.5, 0.0, 1.0));
  reward(engine, "r", "c", "a", 1.0);
  (void)choose_ok(engine, "r", "c", {"b"});
  // Commit must not rewind the generator, nor the id counter: ids 1 and 2 were issued above, so
  // the next one stays 3 and no old id is given out again.
  const std::uint64_t state = engine.rng_state;
  ASSERT_TRUE(testing::commit(engine).ok());
  EXPECT_TRUE(engine.pending.empty());
  EXPECT_EQ(engine.queued, 0u);
  EXPECT_EQ(engine.encounter_decisions, 0u);
  for (const Evidence& e : engine.evidence) {
    EXPECT_EQ(e.count, 0u);
    EXPECT_EQ(testing::bits(e.reward_sum), testing::bits(0.0));
  }
  EXPECT_EQ(engine.rng_state, state);
  EXPECT_EQ(engine.next_decision_id, 3u);
}

TEST(Commit, ExhaustedEncounterCounterChangesNothing) {
  Engine engine = testing::make_engine(learning_config(0.5, 0.0, 1.0));
  reward(engine, "r", "c", "a", 1.0);
  (void)choose_ok(engine, "r", "c", {"b"});
  // Set by hand to a value at which commit refuses. The refusal has to come before any change, so
  // that the evidence and the pending decision both survive it.
  engine.encounter = 1000000000;
  const testing::EngineState before = testing::state_of(engine);
  EXPECT_EQ(error_of(testing::commit(engine)), "encounter counter exhausted");
  testing::expect_same_state(engine, before);
}

TEST(Encounter, WorkedExampleLearnsTheRewardedAction) {
  Engine engine = testing::make_engine(testing::one_pair_config());
  const Decision decision = choose_ok(engine, "r", "c", {"b", "a"});
  EXPECT_EQ(decision.action, "b");
  EXPECT_EQ(decision.decision_id, 1u);
  const Result<bool> accepted = engine.feedback(1, true, 1.0);
  ASSERT_TRUE(accepted.ok());
  EXPECT_TRUE(accepted.value());

  const Result<Inspection> committed = testing::commit(engine);
  ASSERT_TRUE(committed.ok());
  const Inspection& inspection = committed.value();
  EXPECT_EQ(inspection.version, 1u);
  EXPECT_EQ(inspection.encounter, 1u);
  EXPECT_EQ(inspection.pending, 0u);
  EXPECT_EQ(inspection.queued, 0u);
  ASSERT_EQ(inspection.cells.size(), 2u);
  EXPECT_EQ(inspection.cells[0].action, "a");
  EXPECT_EQ(inspection.cells[0].score, 0.0);
  EXPECT_EQ(inspection.cells[0].samples, 0u);
  EXPECT_EQ(inspection.cells[1].action, "b");
  EXPECT_EQ(inspection.cells[1].score, 0.5);
  EXPECT_EQ(inspection.cells[1].samples, 1u);
  // Weights are relative to the best score, 0.5: b weighs 1 and a weighs exp(-0.5), about 0.607.
  // The shares come to about 0.378 and 0.622. The comparison is exact, so a change in how the
  // engine rounds them would fail here.
  const double e = std::exp(-0.5);
  EXPECT_EQ(inspection.cells[0].probability, e / (1.0 + e));
  EXPECT_EQ(inspection.cells[1].probability, 1.0 / (1.0 + e));
}

TEST(Age, StepsDecayTowardsZeroWithTheCap) {
  // At decay 0.5 a score of 0.8 would lose 0.4, but the cap allows 0.25 and leaves 0.55. Uncapped,
  // 0.5 goes to 0.25 and then 0.125 in two steps. Decay 0 changes nothing, even over 100 steps.
  const struct {
    double decay, max_update, start;
    std::uint32_t steps;
    double expected;
  } cases[] = {
      {0.5, 0.25, 0.8, 1, 0.55},
      {0.5, 0.25, -0.8, 1, -0.55},
      {1.0, 0.3, -1.0, 1, -0.7},
      {1.0, 2.0, 0.6, 1, 0.0},
      {0.0, 1.0, 0.9, 100, 0.9},
      {0.5, 2.0, 0.5, 2, 0.125},
  };
  for (const auto& c : cases) {
    Engine engine = testing::make_engine(learning_config(0.5, c.decay, c.max_update));
    engine.cells[kRCB].score = c.start;
    ASSERT_TRUE(testing::age(engine, c.steps).ok());
    EXPECT_EQ(engine.cells[kRCB].score, c.expected) << c.start << " decay " << c.decay;
    EXPECT_EQ(testing::bits(engine.cells[kRCA].score), testing::bits(0.0));
  }

  Engine engine = testing::make_engine(learning_config(0.5, 0.5, 0.25));
  engine.cells[kRCB].score = 0.8;
  ASSERT_TRUE(testing::age(engine, 2).ok());
  // The cap holds for each step, not for the whole call: 0.8 loses 0.25 instead of 0.4, then 0.25
  // instead of 0.275, and ends near 0.3.
  EXPECT_NEAR(engine.cells[kRCB].score, 0.3, 1e-15);
}

TEST(Age, TouchesOnlyScores) {
  Engine engine = testing::make_engine(learning_config(0.5, 0.5, 1.0));
  reward(engine, "r", "c", "a", 1.0);
  ASSERT_TRUE(testing::commit(engine).ok());
  testing::EngineState before = testing::state_of(engine);
  const Result<Inspection> aged = testing::age(engine, 3);
  ASSERT_TRUE(aged.ok());
  // The commit leaves 0.5, and three halvings give 0.25, 0.125 and 0.0625. All are powers of two,
  // so == is exact.
  EXPECT_EQ(engine.cells[kRCA].score, 0.0625);
  EXPECT_EQ(aged.value().cells[kRCA].score, 0.0625);
  // Patching the one expected change into the old copy lets the full comparison show that samples,
  // counters and generator state did not move.
  before.cells[kRCA].score = 0.0625;
  testing::expect_same_state(engine, before);
}

TEST(Age, RefusalsChangeNothing) {
  // The second row breaks both rules and gets the boundary message, so the boundary is checked
  // before the step count. 4294967295 is the largest count the parameter can hold.
  const struct {
    bool open_encounter;
    std::uint32_t steps;
    const char* message;
  } cases[] = {
      {true, 1, "age requires a clean encounter boundary"},
      {true, 0, "age requires a clean encounter boundary"},
      {false, 0, "age steps must be in 1..100"},
      {false, 101, "age steps must be in 1..100"},
      {false, 4294967295u, "age steps must be in 1..100"},
      {false, 1, "<success>"},
      {false, 100, "<success>"},
  };
  for (const auto& c : cases) {
    Engine engine = testing::make_engine(learning_config(0.5, 0.5, 1.0));
    engine.cells[kRCA].score = 0.5;
    engine.cells[kRCA].samples = 1;
    if (c.open_encounter) {
      // Even an answered decision keeps the encounter open until commit.
      reward(engine, "r", "c", "a", 1.0);
    }
    const testing::EngineState before = testing::state_of(engine);
    EXPECT_EQ(error_of(testing::age(engine, c.steps)), c.message) << c.steps;
    // The std::string makes this a comparison of text; two plain char pointers would be compared
    // by address.
    if (c.message != std::string("<success>")) testing::expect_same_state(engine, before);
  }
}

TEST(Inspect, ReportsCountersAndFullUnmaskedProbabilities) {
  Engine engine = testing::make_engine(learning_config(0.5, 0.0, 1.0));
  Inspection fresh = testing::inspection_of(engine);
  EXPECT_EQ(fresh.version, 1u);
  EXPECT_EQ(fresh.encounter, 0u);
  ASSERT_EQ(fresh.cells.size(), 6u);
  // Role r has two equally scored actions in each context and s has one, hence four halves and two
  // ones.
  const double shares[] = {0.5, 0.5, 0.5, 0.5, 1.0, 1.0};
  for (std::size_t i = 0; i < fresh.cells.size(); ++i) {
    EXPECT_NEAR(fresh.cells[i].probability, shares[i], 1e-15);
    EXPECT_EQ(fresh.cells[i].role, engine.cells[i].role);
    EXPECT_EQ(fresh.cells[i].context, engine.cells[i].context);
    EXPECT_EQ(fresh.cells[i].action, engine.cells[i].action);
  }

  const Decision masked = choose_ok(engine, "r", "c", {"a"}, true);
  Inspection open = testing::inspection_of(engine);
  EXPECT_EQ(open.pending, 1u);
  EXPECT_EQ(open.queued, 0u);
  ASSERT_TRUE(engine.feedback(masked.decision_id, true, 1.0).ok());
  reward(engine, "r", "c", "b", 1.0);
  open = testing::inspection_of(engine);
  EXPECT_EQ(open.pending, 0u);
  // The baseline decision's reward was not queued although it was observed; the count of 1 comes
  // from the reward on b.
  EXPECT_EQ(open.queued, 1u);

  engine.cells[kRCA].score = 0.6;
  engine.cells[kRCA].samples = 1;
  const std::size_t pair[] = {kRCA, kRCB};
  const std::vector<double> expected = testing::probabilities_of(engine, pair, false);
  const Inspection later = testing::inspection_of(engine);
  EXPECT_EQ(later.cells[kRCA].probability, expected[0]);
  EXPECT_EQ(later.cells[kRCB].probability, expected[1]);
  EXPECT_EQ(later.cells[kRCA].score, 0.6);
  EXPECT_EQ(later.cells[kRCA].samples, 1u);
}

TEST(Inspect, ChangesNothing) {
  Engine engine = testing::make_engine(learning_config(0.5, 0.0, 1.0));
  reward(engine, "r", "c", "a", 1.0);
  ASSERT_TRUE(testing::commit(engine).ok());
  (void)choose_ok(engine, "r", "d", {"a", "b"});
  const testing::EngineState before = testing::state_of(engine);
  // One decision is still pending here, so the open encounter is covered too: two inspections in a
  // row agree and the state stays as it was.
  testing::expect_same_inspection(testing::inspection_of(engine), testing::inspection_of(engine));
  testing::expect_same_state(engine, before);
}

}  // namespace
}  // namespace bv
