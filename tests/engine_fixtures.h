// Configurations and state comparisons shared by the engine tests.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "bv/engine/config.h"
#include "bv/engine/documents.h"
#include "bv/engine/engine.h"
#include "bv/protocol/responder.h"

namespace bv {

// An inspection as a record, for the tests to compare; the engine itself
// writes its inspection straight from its state.
struct InspectedCell {
  // The three names are views that own nothing. inspection_of fills them from the engine's cell,
  // so the text behind them has to outlive the record.
  std::string_view role;
  std::string_view context;
  std::string_view action;
  double score = 0.0;
  // Evidence folded into the score so far; a commit adds the cell's evidence count to it.
  std::uint64_t samples = 0;
  // Share among all actions of the role in the context, not among some decision's allowed list.
  double probability = 0.0;
};

// Filled by inspection_of. The members are compared one by one in expect_same_inspection, so a
// member added here needs a line there too.
struct Inspection {
  // inspection_of leaves this at its default, so a test of the version is a test of the constant.
  std::uint32_t version = kInspectionVersion;
  std::uint64_t encounter = 0;
  std::uint64_t pending = 0;
  std::uint64_t queued = 0;
  std::vector<InspectedCell> cells;
};

}  // namespace bv

namespace bv::testing {

using Names = std::vector<std::string>;

// One role "r" with the given actions, one context "c", seed 0.
inline Config one_pair_config(Names actions = {"a", "b"}) {
  Config config;
  config.seed = 0;
  config.roles = {Role{"r", std::move(actions)}};
  config.contexts = {"c"};
  // With rate 0.5, no decay and a cap of 1.0, a reward of 1.0 takes a score from 0 to exactly 0.5,
  // which tests can compare with ==.
  config.learning_rate = 0.5;
  // No exploration leaves the shares as the plain softmax of the scores: for 0 and 0.5 these are
  // e/(1+e) and 1/(1+e) with e = exp(-0.5).
  config.exploration = 0.0;
  config.temperature = 1.0;
  config.decay = 0.0;
  config.max_update = 1.0;
  return config;
}

// Two roles of different sizes and two contexts, with non-trivial parameters.
inline Config two_role_config() {
  Config config;
  config.seed = 42;
  config.roles = {Role{"r1", {"x", "y"}}, Role{"r2", {"z"}}};
  config.contexts = {"c1", "c2"};
  config.learning_rate = 0.3;
  config.exploration = 0.1;
  config.temperature = 0.5;
  config.decay = 0.05;
  config.max_update = 0.5;
  return config;
}

// 32 roles of `actions_per_role` actions over 64 contexts.
inline Config wide_config(std::size_t actions_per_role = 2) {
  Config config = one_pair_config();
  // The base role "r" has to go: with it there would be 33 roles, past the limit of 32 that
  // creation enforces.
  config.roles.clear();
  config.contexts.clear();
  for (int i = 0; i < 32; ++i) {
    Role role{"role" + std::to_string(i), {}};
    for (std::size_t k = 0; k < actions_per_role; ++k) role.actions.push_back("act" + std::to_string(k));
    config.roles.push_back(std::move(role));
  }
  // With the default of two actions this makes 32 * 64 * 2 = 4096 cells.
  for (int j = 0; j < 64; ++j) config.contexts.push_back("ctx" + std::to_string(j));
  return config;
}

inline Engine make_engine(Config config) {
  Result<Engine> created = Engine::create(std::move(config));
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so fits only void
  // functions. The inner test keeps error() from being read on a success.
  EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error().message);
  return std::move(created).value();
}

// Stricter than ==: 0.0 and -0.0 differ here, while a NaN equals itself when its payload is the
// same.
inline std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// What an engine holds, copied: what a refused operation leaves as it was.
struct EngineState {
  Config config;
  std::vector<Cell> cells;
  std::vector<Evidence> evidence;
  std::vector<RangeEntry> ranges;
  std::uint64_t rng_state = 0;
  std::uint64_t encounter = 0;
  std::uint64_t next_decision_id = 0;
  std::uint64_t encounter_decisions = 0;
  // The pending decisions flattened to a list, so that two states can be compared by position.
  std::vector<PendingDecisions::Item> pending;
  std::uint64_t queued = 0;
};

inline EngineState state_of(const Engine& e) {
  // The initialisation is positional and must follow the member order of EngineState. Several
  // neighbours are 64-bit integers, so a swapped pair would still compile.
  return EngineState{e.config,   e.cells,    e.evidence,
                     e.ranges,   e.rng_state, e.encounter,
                     e.next_decision_id, e.encounter_decisions, e.pending.items(),
                     e.queued};
}

// Every field of the two states agrees; doubles bit for bit.
inline void expect_same_state(const EngineState& a, const EngineState& b) {
  EXPECT_TRUE(same_config(a.config, b.config));
  // The loop indexes both sides by a's size, so unequal sizes must end the comparison here. ASSERT
  // leaves only this function; the calling test runs on.
  ASSERT_EQ(a.cells.size(), b.cells.size());
  for (std::size_t i = 0; i < a.cells.size(); ++i) {
    SCOPED_TRACE("cell " + std::to_string(i));
    EXPECT_EQ(a.cells[i].role, b.cells[i].role);
    EXPECT_EQ(a.cells[i].context, b.cells[i].context);
    EXPECT_EQ(a.cells[i].action, b.cells[i].action);
    EXPECT_EQ(bits(a.cells[i].score), bits(b.cells[i].score));
    EXPECT_EQ(a.cells[i].samples, b.cells[i].samples);
  }
  ASSERT_EQ(a.evidence.size(), b.evidence.size());
  for (std::size_t i = 0; i < a.evidence.size(); ++i) {
    EXPECT_EQ(bits(a.evidence[i].reward_sum), bits(b.evidence[i].reward_sum));
    EXPECT_EQ(a.evidence[i].count, b.evidence[i].count);
  }
  ASSERT_EQ(a.ranges.size(), b.ranges.size());
  for (std::size_t i = 0; i < a.ranges.size(); ++i) {
    EXPECT_EQ(a.ranges[i].role, b.ranges[i].role);
    EXPECT_EQ(a.ranges[i].context, b.ranges[i].context);
    EXPECT_EQ(a.ranges[i].range.start, b.ranges[i].range.start);
    EXPECT_EQ(a.ranges[i].range.end, b.ranges[i].range.end);
  }
  EXPECT_EQ(a.rng_state, b.rng_state);
  EXPECT_EQ(a.encounter, b.encounter);
  EXPECT_EQ(a.next_decision_id, b.next_decision_id);
  EXPECT_EQ(a.encounter_decisions, b.encounter_decisions);
  ASSERT_EQ(a.pending.size(), b.pending.size());
  for (std::size_t i = 0; i < a.pending.size(); ++i) {
    EXPECT_EQ(a.pending[i].id, b.pending[i].id);
    EXPECT_EQ(a.pending[i].entry.cell, b.pending[i].entry.cell);
    EXPECT_EQ(a.pending[i].entry.baseline, b.pending[i].entry.baseline);
  }
  EXPECT_EQ(a.queued, b.queued);
}

inline void expect_same_state(const Engine& a, const EngineState& b) { expect_same_state(state_of(a), b); }
inline void expect_same_state(const Engine& a, const Engine& b) { expect_same_state(state_of(a), state_of(b)); }

// The inspection record of an engine: every cell with its probability.
inline Inspection inspection_of(const Engine& engine) {
  Inspection inspection;
  inspection.encounter = engine.encounter;
  inspection.pending = engine.pending.size();
  inspection.queued = engine.queued;
  // Sized first because the callback below writes by index rather than appending.
  inspection.cells.resize(engine.cells.size());
  engine.each_cell_probability([&](std::size_t index, double probability) {
    const Cell& cell = engine.cells[index];
    inspection.cells[index] = InspectedCell{cell.role, cell.context, cell.action, cell.score, cell.samples, probability};
  });
  return inspection;
}

// The operations as the protocol runs them, each answered with the
// inspection after it.
inline Result<Inspection> inspected_after(Engine& engine, Status done) {
  // The operation has already run by now, since it was evaluated to make the argument `done`. A
  // refusal passes its error on and takes no inspection.
  if (!done.ok()) return std::move(done).error();
  return inspection_of(engine);
}
inline Result<Inspection> commit(Engine& engine) { return inspected_after(engine, engine.commit_encounter()); }
inline Result<Inspection> age(Engine& engine, std::uint32_t steps) {
  return inspected_after(engine, engine.age_scores(steps));
}
inline Result<Inspection> restore(Engine& engine, Snapshot snapshot) {
  return inspected_after(engine, engine.load(std::move(snapshot)));
}

inline void expect_same_inspection(const Inspection& a, const Inspection& b) {
  EXPECT_EQ(a.version, b.version);
  EXPECT_EQ(a.encounter, b.encounter);
  EXPECT_EQ(a.pending, b.pending);
  EXPECT_EQ(a.queued, b.queued);
  ASSERT_EQ(a.cells.size(), b.cells.size());
  for (std::size_t i = 0; i < a.cells.size(); ++i) {
    SCOPED_TRACE("cell " + std::to_string(i));
    EXPECT_EQ(a.cells[i].role, b.cells[i].role);
    EXPECT_EQ(a.cells[i].context, b.cells[i].context);
    EXPECT_EQ(a.cells[i].action, b.cells[i].action);
    EXPECT_EQ(bits(a.cells[i].score), bits(b.cells[i].score));
    EXPECT_EQ(a.cells[i].samples, b.cells[i].samples);
    EXPECT_EQ(bits(a.cells[i].probability), bits(b.cells[i].probability));
  }
}

// The views point into `names`, which must live at least as long as the result. A braced list
// passed to try_choose lasts until that full call ends.
inline std::vector<std::string_view> views_of(const Names& names) {
  return std::vector<std::string_view>(names.begin(), names.end());
}

inline Result<Decision> try_choose(Engine& engine, std::string_view role, std::string_view context,
                                   const Names& allowed, bool baseline = false) {
  return engine.choose(role, context, views_of(allowed), baseline);
}

inline std::vector<double> probabilities_of(const Engine& engine, std::span<const std::size_t> candidates,
                                            bool baseline) {
  // engine.probabilities writes into room the caller provides, so the vector gets its full size
  // first; p[i] belongs to candidates[i].
  std::vector<double> p(candidates.size());
  engine.probabilities(candidates, baseline, p);
  return p;
}

// Issues one decision that must succeed.
inline Decision choose_ok(Engine& engine, std::string_view role, std::string_view context,
                          const Names& allowed, bool baseline = false) {
  Result<Decision> decision = try_choose(engine, role, context, allowed, baseline);
  EXPECT_TRUE(decision.ok()) << (decision.ok() ? "" : decision.error().message);
  return std::move(decision).value();
}

// The response to a request, as text.
// One request answered by the protocol over `engine`.
inline std::string respond(Engine& engine, std::string_view request) {
  // The responder takes the engine over by move, so `engine` is in a moved-from state until the
  // line that takes it back.
  Responder responder(std::move(engine));
  std::string response = responder.request(request).str();
  engine = std::move(responder.engine);
  return response;
}

// "<success>" stands in for a message, so one table can hold refused and accepted rows and compare
// them the same way.
template <class T>
std::string error_of(const Result<T>& result) {
  return result.ok() ? std::string("<success>") : result.error().message;
}

inline std::string error_of(const Status& status) {
  return status.ok() ? std::string("<success>") : status.error().message;
}

}  // namespace bv::testing

namespace bv {
// Responses print as their text in test failures.
inline void PrintTo(const OwnedText& text, std::ostream* out) { *out << text.view(); }
}  // namespace bv
