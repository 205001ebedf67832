// Choosing actions: limits, mask checks, the draw and pending decisions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "bv/engine/engine.h"
#include "bv/engine/rng.h"
#include "engine_fixtures.h"

namespace bv {
namespace {

using testing::choose_ok;
using testing::error_of;
using testing::Names;

// Role "r" with x, y, z and role "s" with w, over contexts c and d.
Config mask_config() {
  // The tests below reach r's cells in context c by index: 0 is x, 1 is y and 2 is z.
  Config config = testing::one_pair_config();
  config.roles = {Role{"r", {"x", "y", "z"}}, Role{"s", {"w"}}};
  config.contexts = {"c", "d"};
  config.exploration = 0.2;
  return config;
}

// States whose next draw is exactly 0.0, 0.5 and 1 - 2^-53.
constexpr std::uint64_t kDrawsZero = 0x61c8864680b583ebULL;
constexpr std::uint64_t kDrawsHalf = 0x2fedf1efce1d5545ULL;
constexpr std::uint64_t kDrawsHighest = 0x31628af67b2131abULL;

// The mask is given as z, x and the candidates must come back as x, z. The draw walks the
// candidates in order, so the caller's order must not influence which action a given draw selects.
TEST(Choose, CandidatesFollowTheRoleOrderNotTheMask) {
  Engine engine = testing::make_engine(mask_config());
  const Decision decision = choose_ok(engine, "r", "d", {"z", "x"});
  ASSERT_EQ(decision.probabilities.size(), 2u);
  EXPECT_EQ(decision.probabilities[0].action, "x");
  EXPECT_EQ(decision.probabilities[1].action, "z");
  EXPECT_TRUE(decision.action == "x" || decision.action == "z");
  EXPECT_EQ(decision.decision_id, 1u);
  EXPECT_FALSE(decision.baseline);

  // The pending entry holds an index into engine.cells, not names, so the cell it points at is
  // checked against the role, context and action just chosen.
  ASSERT_EQ(engine.pending.size(), 1u);
  const std::size_t cell = engine.pending.items()[0].entry.cell;
  EXPECT_EQ(engine.cells[cell].role, "r");
  EXPECT_EQ(engine.cells[cell].context, "d");
  EXPECT_EQ(engine.cells[cell].action, decision.action);
}

// The expected shares are computed before the choice, from the same scores, and compared for exact
// equality: the reported numbers must be the very doubles of the policy, not rounded copies.
TEST(Choose, ReportsTheProbabilitiesItSampledFrom) {
  Engine engine = testing::make_engine(mask_config());
  engine.cells[0].score = 0.8;   // r/c/x
  engine.cells[2].score = -0.4;  // r/c/z
  // Cells in role order with y's cell 1 left out, which matches the order of
  // decision.probabilities although the mask says z, x.
  const std::size_t candidates[] = {0, 2};
  const std::vector<double> expected = testing::probabilities_of(engine, candidates, false);
  const Decision decision = choose_ok(engine, "r", "c", {"z", "x"});
  EXPECT_EQ(decision.probabilities[0].probability, expected[0]);
  EXPECT_EQ(decision.probabilities[1].probability, expected[1]);
}

TEST(Choose, SingleAllowedActionIsAlwaysChosen) {
  Engine engine = testing::make_engine(mask_config());
  // The allowed y gets the worst score and the forbidden x the best, so a choice that ignored the
  // mask would lean towards x.
  engine.cells[1].score = -1.0;
  engine.cells[0].score = 1.0;
  // The lowest and the highest draw bracket the walk. The state is set anew each time because
  // every choice advances it.
  for (std::uint64_t state : {kDrawsZero, kDrawsHighest, std::uint64_t{7}}) {
    engine.rng_state = state;
    const Decision decision = choose_ok(engine, "r", "c", {"y"});
    EXPECT_EQ(decision.action, "y");
    ASSERT_EQ(decision.probabilities.size(), 1u);
    // The share may miss 1 by a rounding error, so choosing y must not depend on the sum reaching
    // exactly 1.
    EXPECT_NEAR(decision.probabilities[0].probability, 1.0, 1e-15);
  }
}

TEST(Choose, WalkUsesStrictComparisonAndFallsBackToTheLast) {
  Config config = testing::one_pair_config();
  // The scores differ by 2, and 2 / 0.01 = 200, which gives the first candidate its share of about
  // e^-200.
  config.temperature = 0.01;
  Engine engine = testing::make_engine(config);
  engine.cells[0].score = -1.0;
  engine.cells[1].score = 1.0;

  // A draw of 0 picks the first candidate even when its share is e^-200.
  engine.rng_state = kDrawsZero;
  EXPECT_EQ(choose_ok(engine, "r", "c", {"a", "b"}).action, "a");

  // A draw equal to the running sum walks on.
  engine.rng_state = kDrawsHalf;
  // Baseline shares are 0.5 each. After a the running sum is 0.5, and 0.5 < 0.5 is false, so the
  // walk goes on to b.
  EXPECT_EQ(choose_ok(engine, "r", "c", {"a", "b"}, true).action, "b");

  // Ten baseline shares of 0.1 add up to 1 - 2^-53, which a draw of that value does not undercut.
  Names ten;
  for (int i = 0; i < 10; ++i) ten.push_back("t" + std::to_string(i));
  Engine wide = testing::make_engine(testing::one_pair_config(ten));
  wide.rng_state = kDrawsHighest;
  const Decision decision = choose_ok(wide, "r", "c", ten, true);
  double sum = 0.0;
  for (const ActionProbability& p : decision.probabilities) sum += p.probability;
  // Guards the premise of the check below: with a larger sum the draw could fall under it in the
  // ordinary way, and t9 would no longer show the fallback to the last candidate.
  ASSERT_LE(sum, 1.0 - std::ldexp(1.0, -53));
  EXPECT_EQ(decision.action, "t9");
}

// The shares are 0.5 and 0.5 in role order, so the answer b means that the first draw from seed 0
// is at least 0.5.
TEST(Choose, WorkedDrawForSeedZeroPassesTheFirstAction) {
  Engine engine = testing::make_engine(testing::one_pair_config());
  const Decision decision = choose_ok(engine, "r", "c", {"b", "a"});
  EXPECT_EQ(decision.action, "b");
  EXPECT_EQ(decision.decision_id, 1u);
  EXPECT_EQ(decision.probabilities[0].action, "a");
  EXPECT_EQ(decision.probabilities[0].probability, 0.5);
  EXPECT_EQ(decision.probabilities[1].probability, 0.5);
  // The exact state after a single draw; a skipped or an extra draw would leave another value.
  EXPECT_EQ(engine.rng_state, 0x9E3779B97F4A7C15ULL);
}

TEST(Choose, BaselineIsUniformAndStillDraws) {
  Engine engine = testing::make_engine(mask_config());
  // A score that would favour x under the learned policy; exact thirds show that the baseline
  // disregards it.
  engine.cells[0].score = 1.0;
  // A copy of the state is advanced by one step, so the comparison after the choice proves that a
  // baseline decision uses up exactly one draw, even though its shares ignore the scores.
  std::uint64_t expected_state = engine.rng_state;
  (void)next_u64(expected_state);
  const Decision decision = choose_ok(engine, "r", "c", {"x", "y", "z"}, true);
  EXPECT_TRUE(decision.baseline);
  for (const ActionProbability& p : decision.probabilities) EXPECT_EQ(p.probability, 1.0 / 3.0);
  EXPECT_EQ(engine.rng_state, expected_state);
  // The flag must reach the pending entry as well as the response.
  EXPECT_TRUE(engine.pending.items()[0].entry.baseline);
}

// Within an encounter the id and the decision count rise together from 1 to 3. The commit must not
// restart the ids: the next one is 4, and next_decision_id then names the following one, 5.
TEST(Choose, IssuesConsecutiveIdsAcrossCommits) {
  Engine engine = testing::make_engine(mask_config());
  for (std::uint64_t id = 1; id <= 3; ++id) {
    EXPECT_EQ(choose_ok(engine, "s", "c", {"w"}).decision_id, id);
    EXPECT_EQ(engine.encounter_decisions, id);
  }
  ASSERT_TRUE(testing::commit(engine).ok());
  EXPECT_EQ(choose_ok(engine, "s", "d", {"w"}).decision_id, 4u);
  EXPECT_EQ(engine.next_decision_id, 5u);
}

// Several cases carry more than one fault, and the message shows which check comes first. An
// unknown pair wins over a bad mask, a mask longer than the role's action list wins over a bad
// name in it, and a bad name wins over a duplicate after it.
TEST(Choose, RefusedMasksChangeNothing) {
  const struct {
    const char* role;
    const char* context;
    Names allowed;
    const char* message;
  } cases[] = {
      {"q", "c", {"x"}, "unknown role or context"},
      {"r", "e", {"x"}, "unknown role or context"},
      {"R", "c", {"x"}, "unknown role or context"},
      {"q", "c", {"not valid", "x", "x", "x", "x"}, "unknown role or context"},
      {"r", "c", {}, "allowed mask must be a nonempty subset of the role's actions"},
      {"r", "c", {"x", "y", "z", "x"}, "allowed mask must be a nonempty subset of the role's actions"},
      {"s", "c", {"bad name", "w"}, "allowed mask must be a nonempty subset of the role's actions"},
      {"r", "c", {"z", "z"}, "duplicate allowed action identifier"},
      {"r", "c", {"x", "y", "x"}, "duplicate allowed action identifier"},
      {"r", "c", {"x", ""}, "allowed action identifiers must contain 1..64 ASCII letters, digits, '_' or '-'"},
      {"r", "c", {"x y"}, "allowed action identifiers must contain 1..64 ASCII letters, digits, '_' or '-'"},
      {"r", "c", {"bad!", "x", "x"}, "allowed action identifiers must contain 1..64 ASCII letters, digits, '_' or '-'"},
      {"r", "c", {"w"}, "allowed mask contains an unknown action"},
      {"r", "c", {"x", "X"}, "allowed mask contains an unknown action"},
      {"s", "d", {"x"}, "allowed mask contains an unknown action"},
  };
  // One decision is made first, so that the refusals are tested on an engine that already has a
  // pending entry and counters past their start.
  Engine engine = testing::make_engine(mask_config());
  (void)choose_ok(engine, "r", "c", {"x"});
  for (const auto& c : cases) {
    // Taken anew for each case, so a change is reported against the mask that caused it.
    const testing::EngineState before = testing::state_of(engine);
    EXPECT_EQ(error_of(engine.choose(c.role, c.context, testing::views_of(c.allowed), false)), c.message)
        << c.role << "/" << c.context;
    testing::expect_same_state(engine, before);
  }
}

// Each case drops the limit that the case before it reported, so the messages spell out the order
// of the checks: encounter, pending, decisions in the encounter, then ids.
TEST(Choose, LimitsAreTestedInOrderAndChangeNothing) {
  const std::function<void(Engine&)> exhaust_encounter = [](Engine& e) { e.encounter = 1000000000; };
  // Fills the table directly and moves both counters along, as 1024 real choices would. A count of
  // 1024 is still below 4096, so this step on its own trips the pending limit and not the
  // encounter's.
  const std::function<void(Engine&)> fill_pending = [](Engine& e) {
    for (std::uint64_t id = 1; id <= 1024; ++id) e.pending.insert(id, PendingEntry{0, false});
    e.next_decision_id = 1025;
    e.encounter_decisions = 1024;
  };
  const std::function<void(Engine&)> exhaust_decisions = [](Engine& e) { e.encounter_decisions = 4096; };
  // This is 2^53 - 1; the id before it is the last that can be issued.
  const std::function<void(Engine&)> exhaust_ids = [](Engine& e) { e.next_decision_id = 9007199254740991ULL; };

  const struct {
    std::vector<std::function<void(Engine&)>> setup;
    const char* message;
  } cases[] = {
      {{exhaust_encounter, fill_pending, exhaust_decisions, exhaust_ids}, "encounter counter exhausted"},
      {{fill_pending, exhaust_decisions, exhaust_ids}, "pending decision limit reached"},
      {{exhaust_decisions, exhaust_ids}, "encounter decision limit reached; commit required"},
      {{exhaust_ids}, "decision counter exhausted"},
  };
  for (const auto& c : cases) {
    Engine engine = testing::make_engine(mask_config());
    for (const auto& step : c.setup) step(engine);
    const testing::EngineState before = testing::state_of(engine);
    // An unknown pair would fail later; the limits come first.
    EXPECT_EQ(error_of(testing::try_choose(engine, "q", "c", {})), c.message);
    // This request is valid apart from the limit, so the refusal cannot come from the role, the
    // context or the mask.
    EXPECT_EQ(error_of(testing::try_choose(engine, "r", "c", {"x"})), c.message);
    testing::expect_same_state(engine, before);
  }
}

// All three counters stand one below their limits, and a choice must still succeed there.
TEST(Choose, LimitsAllowTheLastValueBelowThem) {
  Engine engine = testing::make_engine(mask_config());
  engine.encounter = 999999999;
  engine.encounter_decisions = 4095;
  engine.next_decision_id = 9007199254740990ULL;
  const Decision decision = choose_ok(engine, "r", "c", {"x"});
  EXPECT_EQ(decision.decision_id, 9007199254740990ULL);
  EXPECT_EQ(engine.next_decision_id, 9007199254740991ULL);
  // The choice brought two counters to their limits, 4096 decisions and id 2^53 - 1. The decision
  // limit is tested first, so its message is the one returned.
  EXPECT_EQ(error_of(testing::try_choose(engine, "r", "c", {"x"})), "encounter decision limit reached; commit required");
}

TEST(Choose, PendingLimitFreesUpAfterFeedback) {
  Engine engine = testing::make_engine(mask_config());
  // 1024 decisions fill the table but stay well under the 4096 allowed in an encounter, so the
  // next refusal is due to pending entries.
  for (int i = 0; i < 1024; ++i) (void)choose_ok(engine, "r", "c", {"x", "y"});
  const testing::EngineState before = testing::state_of(engine);
  EXPECT_EQ(error_of(testing::try_choose(engine, "r", "c", {"x"})), "pending decision limit reached");
  testing::expect_same_state(engine, before);

  // Settling one decision from the middle makes room for one more. The new decision takes id 1025;
  // the freed 512 is not reused.
  ASSERT_TRUE(engine.feedback(512, true, 0.5).ok());
  EXPECT_EQ(choose_ok(engine, "r", "c", {"x"}).decision_id, 1025u);
}

TEST(Choose, EncounterLimitHoldsEvenAfterFeedbackUntilCommit) {
  Engine engine = testing::make_engine(mask_config());
  for (std::uint64_t id = 1; id <= 4096; ++id) {
    (void)choose_ok(engine, "s", "c", {"w"});
    // Feedback at once keeps the table from reaching its own limit of 1024. The second argument
    // alternates, and both values must settle the decision.
    ASSERT_TRUE(engine.feedback(id, id % 2 == 0, 1.0).ok());
  }
  EXPECT_TRUE(engine.pending.empty());
  // Nothing is pending, yet the choice is refused: feedback does not lower the encounter's count.
  // The commit below lifts the limit, and the ids carry on at 4097.
  EXPECT_EQ(error_of(testing::try_choose(engine, "s", "c", {"w"})), "encounter decision limit reached; commit required");
  ASSERT_TRUE(testing::commit(engine).ok());
  EXPECT_EQ(choose_ok(engine, "s", "c", {"w"}).decision_id, 4097u);
}

}  // namespace
}  // namespace bv
