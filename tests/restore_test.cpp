// Snapshots and their validated restore.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "bv/engine/engine.h"
#include "engine_fixtures.h"

namespace bv {
namespace {

using testing::choose_ok;
using testing::error_of;

// Plays encounters of mixed decisions: rewarded, unobserved, baseline and unanswered.
void play(Engine& engine, int encounters) {
  for (int round = 0; round < encounters; ++round) {
    // Seven decisions per encounter: five get observed feedback, number 4 gets unobserved
    // feedback, and number 6 gets none. Even numbers use context c1 and odd ones c2.
    for (int i = 0; i < 7; ++i) {
      const char* context = i % 2 == 0 ? "c1" : "c2";
      const bool baseline = i == 5;
      // Only decision 3 goes to r2, where z is the single allowed action. The others list y before
      // x, and decision 5 asks for the baseline.
      const Decision d = i == 3 ? choose_ok(engine, "r2", context, {"z"})
                                : choose_ok(engine, "r1", context, {"y", "x"}, baseline);
      if (i == 6) continue;  // left unanswered; commit discards it
      // The reward depends on the action taken: 0.8 for x, -0.3 for y and 0.4 for z. The scores of
      // different cells therefore move apart, and a restore that mixed up cells would be noticed.
      const double reward = d.action == "x" ? 0.8 : (d.action == "y" ? -0.3 : 0.4);
      ASSERT_TRUE(engine.feedback(d.decision_id, i != 4, reward).ok());
    }
    // Committing closes the encounter, so the engine is left at a clean boundary, where snapshot
    // and restore are permitted.
    ASSERT_TRUE(testing::commit(engine).ok());
  }
}

// Two calls with the same count must give identical engines, since the tests below compare one
// played engine with another. That holds as long as play depends on nothing but the engine and the
// loop counters.
Engine played_engine(int encounters = 3) {
  Engine engine = testing::make_engine(testing::two_role_config());
  play(engine, encounters);
  return engine;
}

Snapshot snapshot_of(const Engine& engine) {
  Result<Snapshot> snapshot = engine.snapshot();
  EXPECT_TRUE(snapshot.ok()) << error_of(snapshot);
  return std::move(snapshot).value();
}

void expect_same_snapshot(const Snapshot& a, const Snapshot& b) {
  EXPECT_EQ(a.version, b.version);
  EXPECT_TRUE(same_config(a.config, b.config));
  EXPECT_EQ(a.encounter, b.encounter);
  EXPECT_EQ(a.next_decision_id, b.next_decision_id);
  EXPECT_EQ(a.rng_state, b.rng_state);
  // Fatal, because the loop indexes both lists by the length of the first. It leaves this helper
  // alone; the calling test goes on.
  ASSERT_EQ(a.cells.size(), b.cells.size());
  for (std::size_t i = 0; i < a.cells.size(); ++i) {
    EXPECT_EQ(a.cells[i].role, b.cells[i].role);
    EXPECT_EQ(a.cells[i].context, b.cells[i].context);
    EXPECT_EQ(a.cells[i].action, b.cells[i].action);
    // Scores are compared through bits because == treats 0.0 and -0.0 as equal, and a NaN as
    // different from itself.
    EXPECT_EQ(testing::bits(a.cells[i].score), testing::bits(b.cells[i].score));
    EXPECT_EQ(a.cells[i].samples, b.cells[i].samples);
  }
}

TEST(Snapshot, NewEngineCopiesConfigurationAndCellsInCellOrder) {
  Config config = testing::two_role_config();
  // The names run against alphabetical order at each level, so a sorted cell list would fail
  // below. The roles give 2 actions x 2 contexts plus 1 action x 2 contexts, which makes the 6
  // cells expected.
  config.roles = {Role{"zeta", {"b", "a"}}, Role{"alpha", {"q"}}};
  config.contexts = {"z", "m"};
  const Engine engine = testing::make_engine(config);
  const Snapshot snapshot = snapshot_of(engine);
  EXPECT_EQ(snapshot.version, 1u);
  EXPECT_TRUE(same_config(snapshot.config, config));
  EXPECT_EQ(snapshot.encounter, 0u);
  EXPECT_EQ(snapshot.next_decision_id, 1u);
  // Hexadecimal 2a is 42, padded with zeros to 16 digits; no draw has moved the state yet.
  EXPECT_EQ(snapshot.rng_state, "000000000000002a");
  ASSERT_EQ(snapshot.cells.size(), 6u);
  EXPECT_EQ(snapshot.cells.front().role, "zeta");
  EXPECT_EQ(snapshot.cells.front().context, "z");
  EXPECT_EQ(snapshot.cells.front().action, "b");
  for (std::size_t i = 0; i < snapshot.cells.size(); ++i) {
    EXPECT_EQ(snapshot.cells[i].action, engine.cells[i].action);
    EXPECT_EQ(testing::bits(snapshot.cells[i].score), testing::bits(0.0));
    EXPECT_EQ(snapshot.cells[i].samples, 0u);
  }
}

TEST(Snapshot, RendersTheGeneratorStateAsSixteenLowercaseDigits) {
  // The rows cover zero, a short value that needs 14 leading zeros, 2^53-1, and two values with
  // the top bit set, which a signed conversion would spoil.
  const struct {
    std::uint64_t state;
    const char* text;
  } cases[] = {
      {0, "0000000000000000"},
      {255, "00000000000000ff"},
      {9007199254740991ULL, "001fffffffffffff"},
      {0x9E3779B97F4A7C15ULL, "9e3779b97f4a7c15"},
      {0xffffffffffffffffULL, "ffffffffffffffff"},
  };
  Engine engine = testing::make_engine(testing::one_pair_config());
  for (const auto& c : cases) {
    // The state is written straight into the engine, so the text is tested without having to find
    // a seed and a number of draws that lead to it.
    engine.rng_state = c.state;
    EXPECT_EQ(snapshot_of(engine).rng_state, c.text);
  }
}

TEST(Snapshot, RefusedInsideAnEncounter) {
  // A single choice opens an encounter, and feedback does not close it, observed or not. A
  // baseline choice counts as well.
  const std::function<void(Engine&)> openings[] = {
      [](Engine& e) { (void)choose_ok(e, "r", "c", {"a"}); },
      [](Engine& e) { ASSERT_TRUE(e.feedback(choose_ok(e, "r", "c", {"a"}).decision_id, true, 1.0).ok()); },
      [](Engine& e) { ASSERT_TRUE(e.feedback(choose_ok(e, "r", "c", {"a"}).decision_id, false, 1.0).ok()); },
      [](Engine& e) { (void)choose_ok(e, "r", "c", {"a", "b"}, true); },
  };
  for (const auto& open : openings) {
    Engine engine = testing::make_engine(testing::one_pair_config());
    open(engine);
    const testing::EngineState before = testing::state_of(engine);
    EXPECT_EQ(error_of(engine.snapshot()), "snapshot requires a clean encounter boundary; commit first");
    testing::expect_same_state(engine, before);
    // The commit succeeds even where the decision was left unanswered, and the snapshot refused a
    // moment ago is then granted, with the encounter counter moved from 0 to 1.
    ASSERT_TRUE(testing::commit(engine).ok());
    EXPECT_EQ(snapshot_of(engine).encounter, 1u);
  }
}

TEST(Snapshot, TakingOneChangesNothing) {
  Engine engine = played_engine();
  const testing::EngineState before = testing::state_of(engine);
  // Two snapshots in a row agree, so taking one uses up neither a random draw nor a decision id.
  // The state check after it covers the engine's own fields.
  expect_same_snapshot(snapshot_of(engine), snapshot_of(engine));
  testing::expect_same_state(engine, before);
}

TEST(Snapshot, AfterTheWorkedEncounter) {
  Engine engine = testing::make_engine(testing::one_pair_config());
  // The mask lists b first, but cells follow the configured order, so the evidence for b is found
  // in cells[1] below while cells[0] stays untouched. The literal 1 passed to feedback is the
  // first id a new engine gives out.
  ASSERT_EQ(choose_ok(engine, "r", "c", {"b", "a"}).action, "b");
  ASSERT_TRUE(engine.feedback(1, true, 1.0).ok());
  ASSERT_TRUE(testing::commit(engine).ok());
  const Snapshot snapshot = snapshot_of(engine);
  EXPECT_EQ(snapshot.encounter, 1u);
  EXPECT_EQ(snapshot.next_decision_id, 2u);
  // This is the state that one next_u64 call leaves when it starts from 0.
  EXPECT_EQ(snapshot.rng_state, "9e3779b97f4a7c15");
  ASSERT_EQ(snapshot.cells.size(), 2u);
  EXPECT_EQ(snapshot.cells[0].score, 0.0);
  EXPECT_EQ(snapshot.cells[0].samples, 0u);
  EXPECT_EQ(snapshot.cells[1].score, 0.5);
  EXPECT_EQ(snapshot.cells[1].samples, 1u);
}

struct RestoreCase {
  const char* name;
  // Receives a copy of a valid snapshot and edits it in place, so a case states just what differs
  // from an acceptable one.
  std::function<void(Snapshot&)> change;
  // The text expected from error_of; an accepted restore gives "<success>".
  const char* message;
};

// Sets every cell's samples to the given counts (score 0.5 where nonzero) and the counters.
std::function<void(Snapshot&)> totals(std::vector<std::uint64_t> samples, std::uint64_t encounter,
                                      std::uint64_t next_decision_id) {
  // Captures by value, because the returned function runs after the arguments of totals are gone.
  return [=](Snapshot& s) {
    for (std::size_t i = 0; i < s.cells.size(); ++i) {
      s.cells[i].samples = i < samples.size() ? samples[i] : 0;
      // An unobserved cell must have score zero, so the score follows the count. Otherwise that
      // check would fail before the totals were reached.
      s.cells[i].score = s.cells[i].samples == 0 ? 0.0 : 0.5;
    }
    s.encounter = encounter;
    // Ids start at 1, so a next id of n means that n-1 were issued. With totals({3, 2}, 1, 5) the
    // sum is 5 against 4 issued ids and is refused; {3, 1} sums to 4 and passes.
    s.next_decision_id = next_decision_id;
  };
}

void run_restore_cases(const std::vector<RestoreCase>& cases) {
  const Engine played = played_engine();
  const Snapshot original = snapshot_of(played);
  // The cases change the scores of cells 0 and 1 and expect the range check or success. Without
  // samples there, a nonzero score would break the rule for unobserved cells instead.
  ASSERT_GT(original.cells[0].samples, 0u);
  ASSERT_GT(original.cells[1].samples, 0u);
  for (const RestoreCase& c : cases) {
    // A new engine per case, because an accepted restore replaces the engine's state and would
    // leak into the next case.
    Engine engine = played_engine();
    Snapshot snapshot = original;
    c.change(snapshot);
    const Inspection before = testing::inspection_of(engine);
    const Result<Inspection> restored = testing::restore(engine, snapshot);
    EXPECT_EQ(error_of(restored), c.message) << c.name;
    // A refused restore must leave nothing half done: the engine still equals the untouched
    // reference engine, and its inspection is the one taken before the attempt.
    if (!restored.ok()) {
      testing::expect_same_state(engine, played);
      testing::expect_same_inspection(testing::inspection_of(engine), before);
    }
  }
}

const char* const kRng = "snapshot RNG state must be 16 lowercase hexadecimal digits";
const char* const kIdentities = "snapshot cells must match configured identities and ordering";
const char* const kScore = "snapshot score must be finite and in [-1,1]";

TEST(Restore, EachCheckFailsAloneWithItsMessage) {
  // Each row breaks one check while those before it still pass. Limits are tested one step
  // outside: 1000000001 encounters, 2^53 for the counters, and the next double beyond 1 or -1. In
  // the last row the count 2^53-1 is itself permitted, but a next id of 2^53-1 means one id fewer
  // was issued, so the total fails.
  run_restore_cases({
      {"version 0", [](Snapshot& s) { s.version = 0; }, "unsupported snapshot version"},
      {"version 2", [](Snapshot& s) { s.version = 2; }, "unsupported snapshot version"},
      {"invalid configuration", [](Snapshot& s) { s.config.roles.clear(); }, "expected 1..32 roles"},
      {"bad temperature", [](Snapshot& s) { s.config.temperature = 0.0; }, "temperature must be finite and in [0.01,10]"},
      {"other seed", [](Snapshot& s) { s.config.seed += 1; }, "snapshot configuration does not match engine"},
      {"contexts reordered", [](Snapshot& s) { std::swap(s.config.contexts[0], s.config.contexts[1]); },
       "snapshot configuration does not match engine"},
      {"other learning rate", [](Snapshot& s) { s.config.learning_rate = 0.31; }, "snapshot configuration does not match engine"},
      {"other engine", [](Snapshot& s) { s.config = testing::one_pair_config(); }, "snapshot configuration does not match engine"},
      {"encounter beyond limit", [](Snapshot& s) { s.encounter = 1000000001; }, "snapshot encounter counter out of bounds"},
      {"decision id 0", [](Snapshot& s) { s.next_decision_id = 0; }, "snapshot decision counter out of bounds"},
      {"decision id 2^53", [](Snapshot& s) { s.next_decision_id = 9007199254740992ULL; }, "snapshot decision counter out of bounds"},
      {"upper-case digits", [](Snapshot& s) { s.rng_state = "9E3779B97F4A7C15"; }, kRng},
      {"15 digits", [](Snapshot& s) { s.rng_state = "000000000000000"; }, kRng},
      {"17 digits", [](Snapshot& s) { s.rng_state = "00000000000000000"; }, kRng},
      {"0x prefix", [](Snapshot& s) { s.rng_state = "0x00000000000001"; }, kRng},
      {"not hexadecimal", [](Snapshot& s) { s.rng_state = "000000000000000g"; }, kRng},
      {"empty state", [](Snapshot& s) { s.rng_state.clear(); }, kRng},
      {"one cell fewer", [](Snapshot& s) { s.cells.pop_back(); }, "snapshot cell count mismatch"},
      {"one cell more", [](Snapshot& s) { s.cells.push_back(s.cells.back()); }, "snapshot cell count mismatch"},
      {"cells swapped", [](Snapshot& s) { std::swap(s.cells[0], s.cells[1]); }, kIdentities},
      {"action case", [](Snapshot& s) { s.cells[3].action = "Y"; }, kIdentities},
      {"other context", [](Snapshot& s) { s.cells[5].context = "c1"; }, kIdentities},
      {"other role", [](Snapshot& s) { s.cells[4].role = "r1"; }, kIdentities},
      {"score above 1", [](Snapshot& s) { s.cells[1].score = std::nextafter(1.0, 2.0); }, kScore},
      {"score below -1", [](Snapshot& s) { s.cells[1].score = std::nextafter(-1.0, -2.0); }, kScore},
      {"score NaN", [](Snapshot& s) { s.cells[0].score = std::numeric_limits<double>::quiet_NaN(); }, kScore},
      {"samples 2^53", [](Snapshot& s) { s.cells[1].samples = 9007199254740992ULL; }, "snapshot sample counter out of bounds"},
      {"unobserved with score", [](Snapshot& s) { s.cells[5].samples = 0; s.cells[5].score = 0.25; },
       "unobserved snapshot cell must have zero score"},
      {"total above issued", totals({3, 2}, 1, 5), "snapshot samples exceed issued decisions"},
      {"total above encounter bound", totals({1}, 0, 5), "snapshot samples exceed encounter evidence bound"},
      {"largest samples count", totals({9007199254740991ULL}, 1000000000, 9007199254740991ULL),
       "snapshot samples exceed issued decisions"},
  });
}

TEST(Restore, FirstBrokenCheckWins) {
  // Most rows hold two faults and expect the message of the earlier check, which pins the order:
  // version, configuration validity, configuration match, encounter, decision counter, generator
  // state, cell count, the cells, then the totals. Cells are judged one after another, so a bad
  // score in cell 0 wins over a bad name in cell 1. Within a cell, identity comes before score and
  // score before samples.
  run_restore_cases({
      {"version before configuration", [](Snapshot& s) { s.version = 3; s.config.roles.clear(); }, "unsupported snapshot version"},
      {"validation before comparison", [](Snapshot& s) { s.config.roles.clear(); s.encounter = ~0ULL; }, "expected 1..32 roles"},
      {"comparison before counters", [](Snapshot& s) { s.config.seed = 1; s.encounter = ~0ULL; }, "snapshot configuration does not match engine"},
      {"encounter before decision counter", [](Snapshot& s) { s.encounter = ~0ULL; s.next_decision_id = 0; }, "snapshot encounter counter out of bounds"},
      {"decision counter before state", [](Snapshot& s) { s.next_decision_id = 0; s.rng_state = "x"; }, "snapshot decision counter out of bounds"},
      {"state before cell count", [](Snapshot& s) { s.rng_state = "x"; s.cells.clear(); }, kRng},
      {"cell count before cells", [](Snapshot& s) { s.cells.pop_back(); s.cells[0].role = "x"; }, "snapshot cell count mismatch"},
      {"earlier cell first", [](Snapshot& s) { s.cells[0].score = 2.0; s.cells[1].action = "q"; }, kScore},
      {"identity before score", [](Snapshot& s) { s.cells[1].action = "q"; s.cells[1].score = 2.0; }, kIdentities},
      {"score before samples", [](Snapshot& s) { s.cells[1].score = 2.0; s.cells[1].samples = ~0ULL; }, kScore},
      {"score before unobserved", [](Snapshot& s) { s.cells[5].samples = 0; s.cells[5].score = -3.0; }, kScore},
      {"cells before totals", [](Snapshot& s) { s.next_decision_id = 1; s.cells[5].samples = ~0ULL; }, "snapshot sample counter out of bounds"},
      {"issued before encounter bound", totals({5}, 0, 5), "snapshot samples exceed issued decisions"},
  });
}

TEST(Restore, AcceptsEveryBoundary) {
  // The accepted side of the limits above. A total of 4000 + 96 = 4096 passes after one encounter,
  // whereas a single sample at encounter 0 is refused. With next id 1 nothing has been issued, so
  // every count has to be zero.
  run_restore_cases({
      {"unchanged", [](Snapshot&) {}, "<success>"},
      {"encounter at limit", [](Snapshot& s) { s.encounter = 1000000000; }, "<success>"},
      {"largest decision id", [](Snapshot& s) { s.next_decision_id = 9007199254740991ULL; }, "<success>"},
      {"zero state", [](Snapshot& s) { s.rng_state = "0000000000000000"; }, "<success>"},
      {"extreme scores", [](Snapshot& s) { s.cells[0].score = -1.0; s.cells[1].score = 1.0; }, "<success>"},
      {"unobserved negative zero", [](Snapshot& s) { s.cells[5].samples = 0; s.cells[5].score = -0.0; }, "<success>"},
      {"total one below issued", totals({3, 1}, 1, 5), "<success>"},
      {"total at encounter bound", totals({4000, 96}, 1, 5000), "<success>"},
      {"nothing issued", totals({}, 0, 1), "<success>"},
  });
}

TEST(Restore, NegativeZeroEqualsZeroInTheConfiguration) {
  Config config = testing::two_role_config();
  config.decay = 0.0;
  Engine engine = testing::make_engine(config);
  Snapshot snapshot = snapshot_of(engine);
  // -0.0 == 0.0 holds for doubles, so the configurations match. Comparing bit patterns would
  // refuse this snapshot.
  snapshot.config.decay = -0.0;
  EXPECT_TRUE(testing::restore(engine, std::move(snapshot)).ok());
}

TEST(Restore, RequiresACleanBoundaryBeforeAnythingElse) {
  Engine engine = played_engine();
  // Taken before the choice below, since a snapshot is itself refused inside an encounter. The
  // version is then broken as well, to show that the boundary check comes before the first check
  // of the document.
  Snapshot broken = snapshot_of(engine);
  broken.version = 0;
  (void)choose_ok(engine, "r2", "c1", {"z"});
  const testing::EngineState before = testing::state_of(engine);
  EXPECT_EQ(error_of(testing::restore(engine, broken)), "restore requires a clean encounter boundary; commit first");
  testing::expect_same_state(engine, before);
}

TEST(Restore, SampleTotalOverflowComesBeforeTheTotalChecks) {
  Engine engine = testing::make_engine(testing::wide_config());
  Snapshot snapshot = snapshot_of(engine);
  for (Cell& cell : snapshot.cells) {
    // Each count is 2^53-1. The first 2048 sum to 2^64-2048, which fits; adding the one at index
    // 2048 passes 2^64. The sum must therefore be checked while the cells are walked, or the bad
    // score at index 3000 would be reported instead.
    cell.samples = 9007199254740991ULL;
    cell.score = 0.5;
  }
  snapshot.cells[3000].score = 5.0;  // after the overflow point, never reached
  const testing::EngineState before = testing::state_of(engine);
  EXPECT_EQ(error_of(testing::restore(engine, snapshot)), "snapshot sample total overflow");
  testing::expect_same_state(engine, before);

  // 2048 such counts still fit in 64 bits and fall to the next check.
  for (std::size_t i = 2048; i < snapshot.cells.size(); ++i) {
    // Clearing from index 2048 on leaves exactly the 2048 counts that fit and also removes the bad
    // score at index 3000. The total is now far above the zero decisions this new engine has
    // issued.
    snapshot.cells[i].samples = 0;
    snapshot.cells[i].score = 0.0;
  }
  EXPECT_EQ(error_of(testing::restore(engine, snapshot)), "snapshot samples exceed issued decisions");
}

TEST(Restore, OwnSnapshotLeavesEveryFieldUnchanged) {
  Engine engine = played_engine();
  const testing::EngineState before = testing::state_of(engine);
  const Inspection inspection = testing::inspection_of(engine);
  const Result<Inspection> restored = testing::restore(engine, snapshot_of(engine));
  ASSERT_TRUE(restored.ok());
  testing::expect_same_inspection(restored.value(), inspection);
  testing::expect_same_state(engine, before);
}

TEST(Restore, AdoptsTheSnapshotCellsWithoutCopying) {
  Engine engine = played_engine();
  Snapshot snapshot = snapshot_of(engine);
  // Moving a vector hands over its buffer, so the address noted before the move must be the
  // engine's afterwards. A copy anywhere on the way would live at another address.
  const Cell* storage = snapshot.cells.data();
  ASSERT_TRUE(testing::restore(engine, std::move(snapshot)).ok());
  EXPECT_EQ(engine.cells.data(), storage);
}

TEST(Restore, FreshEngineContinuesExactlyAsTheOriginal) {
  Engine original = played_engine(4);
  // The copy needs the same configuration, because restore refuses a snapshot whose configuration
  // differs from the engine's.
  Engine copy = testing::make_engine(testing::two_role_config());
  const Result<Inspection> restored = testing::restore(copy, snapshot_of(original));
  ASSERT_TRUE(restored.ok());
  testing::expect_same_inspection(restored.value(), testing::inspection_of(original));
  testing::expect_same_state(copy, original);

  // Both engines get identical calls, so a difference in scores, generator state or counters would
  // sooner or later change an action, an id or a probability. Baseline choices and both contexts
  // are mixed in to cover those paths too.
  for (int i = 0; i < 100; ++i) {
    const char* context = i % 3 == 0 ? "c2" : "c1";
    const bool baseline = i % 11 == 0;
    const Decision a = choose_ok(original, "r1", context, {"x", "y"}, baseline);
    const Decision b = choose_ok(copy, "r1", context, {"x", "y"}, baseline);
    ASSERT_EQ(a.action, b.action) << i;
    ASSERT_EQ(a.decision_id, b.decision_id) << i;
    for (std::size_t k = 0; k < a.probabilities.size(); ++k) {
      ASSERT_EQ(testing::bits(a.probabilities[k].probability), testing::bits(b.probabilities[k].probability));
    }
    const double reward = a.action == "x" ? 0.9 : -0.6;
    ASSERT_TRUE(original.feedback(a.decision_id, true, reward).ok());
    ASSERT_TRUE(copy.feedback(b.decision_id, true, reward).ok());
    // Commits fall after steps 9, 19 and so on up to 99, ten in total. The last one coincides with
    // the end of the loop, so the final comparison is made at a clean boundary.
    if (i % 10 == 9) {
      ASSERT_TRUE(testing::commit(original).ok());
      ASSERT_TRUE(testing::commit(copy).ok());
    }
  }
  testing::expect_same_state(copy, original);
}

TEST(Restore, DecisionIdsNeverGoBack) {
  Engine engine = played_engine(2);
  const Snapshot older = snapshot_of(engine);
  const testing::EngineState at_snapshot = testing::state_of(engine);
  play(engine, 3);
  const std::uint64_t later_id = engine.next_decision_id;
  ASSERT_GT(later_id, older.next_decision_id);

  ASSERT_TRUE(testing::restore(engine, older).ok());
  testing::EngineState expected = at_snapshot;
  // The restore brings back everything from the snapshot except this counter, where the larger
  // value wins. Going back would give out ids a second time that were already used after the
  // snapshot was taken.
  expected.next_decision_id = later_id;
  testing::expect_same_state(engine, expected);

  // A fresh engine takes the larger counter of the snapshot.
  Engine fresh = testing::make_engine(testing::two_role_config());
  ASSERT_TRUE(testing::restore(fresh, older).ok());
  EXPECT_EQ(fresh.next_decision_id, older.next_decision_id);
  EXPECT_EQ(fresh.rng_state, at_snapshot.rng_state);
  EXPECT_EQ(fresh.encounter, 2u);
}

}  // namespace
}  // namespace bv
