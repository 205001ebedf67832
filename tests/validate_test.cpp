// Configuration validation, the checking helpers and engine construction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "bv/engine/checks.h"
#include "bv/engine/config.h"
#include "bv/engine/engine.h"
#include "engine_fixtures.h"

namespace bv {
namespace {

using testing::error_of;
using testing::Names;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The three messages differ only in the kind of name. They are compared byte for byte, so a change
// of wording in the validator has to be repeated here.
const char* const kContextIdent = "context identifiers must contain 1..64 ASCII letters, digits, '_' or '-'";
const char* const kRoleIdent = "role identifiers must contain 1..64 ASCII letters, digits, '_' or '-'";
const char* const kActionIdent = "action identifiers must contain 1..64 ASCII letters, digits, '_' or '-'";

// Bounds are printed without an exponent and without a trailing ".0", unlike the numbers the JSON
// writer produces: 1.0 gives "1" and 1e21 is written out in full. The digits are the fewest that
// still identify the double, which for 0.1 + 0.2 takes seventeen.
TEST(FormatBound, PlainDecimalWithShortestDigits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},       {1.0, "1"},     {0.01, "0.01"},   {10.0, "10"},
      {2.0, "2"},       {-1.0, "-1"},   {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"}, {-2.5, "-2.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_bound(c.value), c.text) << c.text;
}

// Both ends of the range are included, and -0.0 passes a lower bound of 0 because it compares
// equal to it.
TEST(Bounded, RefusesNonFiniteAndOutOfRangeWithItsMessage) {
  EXPECT_TRUE(bounded("x", 0.0, 0.0, 1.0).ok());
  EXPECT_TRUE(bounded("x", 1.0, 0.0, 1.0).ok());
  EXPECT_TRUE(bounded("x", -0.0, 0.0, 1.0).ok());
  // The two nextafter values are the nearest doubles outside [0,1], so any tolerance in the
  // comparison would let them through and fail here.
  const double refused[] = {kNaN, kInf, -kInf, std::nextafter(1.0, 2.0), std::nextafter(0.0, -1.0)};
  for (double value : refused) {
    EXPECT_EQ(error_of(bounded("x", value, 0.0, 1.0)), "x must be finite and in [0,1]") << value;
  }
  // Non-finite values fail whatever the bounds.
  EXPECT_FALSE(bounded("x", kInf, -kInf, kInf).ok());
  EXPECT_FALSE(bounded("x", kNaN, -kInf, kInf).ok());
  // The bounds in the message are printed in the plain form tested above, so 10.0 appears as "10"
  // and 0.01 as "0.01".
  EXPECT_EQ(error_of(bounded("reward", 2.0, -1.0, 1.0)), "reward must be finite and in [-1,1]");
  EXPECT_EQ(error_of(bounded("temperature", 0.0, 0.01, 10.0)), "temperature must be finite and in [0.01,10]");
}

// The message passes through with no prefix or punctuation added, which lets the callers' exact
// texts be tested. On success the message is not used.
TEST(Require, CopiesTheMessageUnchanged) {
  EXPECT_TRUE(require(true, "never").ok());
  EXPECT_EQ(error_of(require(false, "exact text; nothing added")), "exact text; nothing added");
}

TEST(IsIdentifier, AcceptsOnlyShortAsciiWords) {
  // 64 bytes is the longest name accepted; the refused list adds one more letter to this same
  // string to get 65.
  const std::string longest(64, 'a');
  for (const std::string& text : {std::string("a"), std::string("Z9_-"), longest, std::string("-")}) {
    EXPECT_TRUE(is_identifier(text)) << text;
  }
  // The explicit length 3 is needed: built from a plain literal, the string would stop at the NUL
  // and become "a", which is valid. The accented word fails because its last letter is two bytes
  // outside ASCII.
  const std::string refused[] = {"", longest + "a", "a b", "a.b", "caf\xc3\xa9", std::string("a\0b", 3),
                                 "a/b", "a\n"};
  for (const std::string& text : refused) EXPECT_FALSE(is_identifier(text)) << text;
}

// The list is walked once from the front, and each text is checked for its form and for a repeat
// before the next is looked at.
TEST(UniqueIdentifiers, FirstFailingTextDecides) {
  // In {"a", "a", "b c"} the repeat at index 1 comes before the blank at index 2, so the duplicate
  // is reported; with "b c" in front, the form is. Letters differing in case are different names.
  // An empty list succeeds, so limits on the count have to be checked by the caller. "<success>"
  // is what error_of gives when there is no error.
  const struct {
    Names list;
    const char* message;
  } cases[] = {
      {{}, "<success>"},
      {{"a", "A", "b"}, "<success>"},
      {{"a", "a", "b c"}, "duplicate thing identifier"},
      {{"b c", "a", "a"}, "thing identifiers must contain 1..64 ASCII letters, digits, '_' or '-'"},
      {{"a", "b", "", "a"}, "thing identifiers must contain 1..64 ASCII letters, digits, '_' or '-'"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(unique_identifiers(testing::views_of(c.list), "thing")), c.message);
}

// One edit to a valid configuration and the answer validation must then give. The name only labels
// a failure.
struct ValidateCase {
  const char* name;
  std::function<void(Config&)> change;
  // The exact error text, or "<success>" when the edited configuration must still be valid.
  const char* message;
};

// Every case starts from a new valid configuration, so edits cannot add up, and a failed
// expectation does not stop the cases after it.
void run_cases(const std::vector<ValidateCase>& cases) {
  for (const ValidateCase& c : cases) {
    Config config = testing::two_role_config();
    c.change(config);
    EXPECT_EQ(error_of(config.validate()), c.message) << c.name;
  }
}

// Each edit breaks one limit, often by the smallest possible step: 2^53 for the seed, or the next
// double past a bound. The accepted neighbours of these values are in AcceptsEveryBoundary, so a
// moved limit shows up in one of the two tests.
TEST(ConfigValidate, EachRuleFailsWithItsMessage) {
  // The lists of 33 roles and 65 contexts repeat one name, yet the count is reported, which shows
  // that counts are checked before duplicates. learning_rate and max_update each have two rules:
  // 0.0 and -0.0 lie inside the closed range, so they pass the first and are refused by the second
  // with "must be positive".
  run_cases({
      {"seed 2^53", [](Config& c) { c.seed = 9007199254740992ULL; }, "seed must be a JavaScript-safe nonnegative integer"},
      {"seed max", [](Config& c) { c.seed = ~0ULL; }, "seed must be a JavaScript-safe nonnegative integer"},
      {"no roles", [](Config& c) { c.roles.clear(); }, "expected 1..32 roles"},
      {"33 roles", [](Config& c) { c.roles.assign(33, Role{"r", {"a"}}); }, "expected 1..32 roles"},
      {"no contexts", [](Config& c) { c.contexts.clear(); }, "expected 1..64 contexts"},
      {"65 contexts", [](Config& c) { c.contexts.assign(65, "c"); }, "expected 1..64 contexts"},
      {"empty context", [](Config& c) { c.contexts[1] = ""; }, kContextIdent},
      {"65-byte context", [](Config& c) { c.contexts[0] = std::string(65, 'c'); }, kContextIdent},
      {"context with a blank", [](Config& c) { c.contexts[0] = "c 1"; }, kContextIdent},
      {"context with a dot", [](Config& c) { c.contexts[0] = "c.1"; }, kContextIdent},
      {"accented context", [](Config& c) { c.contexts[0] = "\xc3\xa9"; }, kContextIdent},
      {"repeated context", [](Config& c) { c.contexts[1] = "c1"; }, "duplicate context identifier"},
      {"bad role id", [](Config& c) { c.roles[1].id = "r 2"; }, kRoleIdent},
      {"empty role id", [](Config& c) { c.roles[0].id = ""; }, kRoleIdent},
      {"repeated role id", [](Config& c) { c.roles[1].id = "r1"; }, "duplicate role identifier"},
      {"role without actions", [](Config& c) { c.roles[1].actions.clear(); }, "expected 1..32 actions per role"},
      {"bad action", [](Config& c) { c.roles[0].actions[1] = "y!"; }, kActionIdent},
      {"repeated action", [](Config& c) { c.roles[0].actions[1] = "x"; }, "duplicate action identifier"},
      {"learning_rate negative", [](Config& c) { c.learning_rate = -0.5; }, "learning_rate must be finite and in [0,1]"},
      {"learning_rate above 1", [](Config& c) { c.learning_rate = std::nextafter(1.0, 2.0); }, "learning_rate must be finite and in [0,1]"},
      {"learning_rate NaN", [](Config& c) { c.learning_rate = kNaN; }, "learning_rate must be finite and in [0,1]"},
      {"learning_rate zero", [](Config& c) { c.learning_rate = 0.0; }, "learning_rate must be positive"},
      {"learning_rate negative zero", [](Config& c) { c.learning_rate = -0.0; }, "learning_rate must be positive"},
      {"exploration above 1", [](Config& c) { c.exploration = 1.5; }, "exploration must be finite and in [0,1]"},
      {"exploration infinite", [](Config& c) { c.exploration = kInf; }, "exploration must be finite and in [0,1]"},
      {"temperature below 0.01", [](Config& c) { c.temperature = std::nextafter(0.01, 0.0); }, "temperature must be finite and in [0.01,10]"},
      {"temperature above 10", [](Config& c) { c.temperature = std::nextafter(10.0, 11.0); }, "temperature must be finite and in [0.01,10]"},
      {"decay negative", [](Config& c) { c.decay = -1e-300; }, "decay must be finite and in [0,1]"},
      {"decay NaN", [](Config& c) { c.decay = kNaN; }, "decay must be finite and in [0,1]"},
      {"max_update above 2", [](Config& c) { c.max_update = std::nextafter(2.0, 3.0); }, "max_update must be finite and in [0,2]"},
      {"max_update -inf", [](Config& c) { c.max_update = -kInf; }, "max_update must be finite and in [0,2]"},
      {"max_update zero", [](Config& c) { c.max_update = 0.0; }, "max_update must be positive"},
  });
}

// Each case breaks two or more rules and expects the message of the earlier one. Together they fix
// the order: seed, role count, context count, context names, all role ids, then for each role its
// action count and action names, then the cell total, and last the five parameters in the order
// learning_rate, exploration, temperature, decay, max_update. Moving a check changes which message
// callers see.
TEST(ConfigValidate, EarlierRuleWinsOverLaterOne) {
  run_cases({
      {"seed before roles", [](Config& c) { c.seed = 1ULL << 60; c.roles.clear(); }, "seed must be a JavaScript-safe nonnegative integer"},
      {"roles before contexts", [](Config& c) { c.roles.clear(); c.contexts.clear(); }, "expected 1..32 roles"},
      {"bad context before bad role id", [](Config& c) { c.contexts[0] = "?"; c.roles[0].id = "?"; }, kContextIdent},
      {"all role ids before any action",
       [](Config& c) { c.roles[0].actions[0] = "?"; c.roles[1].id = "?"; }, kRoleIdent},
      {"action count before action names",
       [](Config& c) { c.roles[0].actions.assign(33, "?"); }, "expected 1..32 actions per role"},
      {"first role finished before the next",
       [](Config& c) { c.roles[0].actions[0] = "?"; c.roles[1].actions.assign(33, "z"); }, kActionIdent},
      {"role names before the cell total",
       [](Config& c) {
         // The running total passes 4096 long before the last role.
         c = testing::wide_config();
         // The wide configuration has exactly 4096 cells over 64 contexts. Thirty more actions add
         // 30 * 64 = 1920, making 6016, while the first role stays within its 32 actions. The
         // total is therefore broken, but the bad name in the last role must still be the fault
         // reported.
         for (int k = 2; k < 32; ++k) c.roles[0].actions.push_back("more" + std::to_string(k));
         c.roles[31].actions[0] = "bad name";
       },
       kActionIdent},
      {"role counts before the cell total",
       [](Config& c) {
         c = testing::wide_config();
         for (int k = 2; k < 32; ++k) c.roles[0].actions.push_back("more" + std::to_string(k));
         // The same oversized total, now with an action count fault in the last role. A validator
         // that stopped as soon as its running sum passed the limit would give the wrong message.
         c.roles[31].actions.clear();
       },
       "expected 1..32 actions per role"},
      {"cell total before learning_rate",
       [](Config& c) {
         c = testing::wide_config();
         // One more action costs a cell in each of the 64 contexts, so the total becomes 4160.
         // That is reported before the NaN is looked at.
         c.roles[5].actions.push_back("extra");
         c.learning_rate = kNaN;
       },
       "configuration exceeds 4096 cells"},
      {"learning_rate before exploration", [](Config& c) { c.learning_rate = 0.0; c.exploration = 2.0; }, "learning_rate must be positive"},
      {"exploration before temperature", [](Config& c) { c.exploration = 2.0; c.temperature = 0.0; }, "exploration must be finite and in [0,1]"},
      {"temperature before decay", [](Config& c) { c.temperature = 0.0; c.decay = 2.0; }, "temperature must be finite and in [0.01,10]"},
      {"decay before max_update", [](Config& c) { c.decay = 2.0; c.max_update = 0.0; }, "decay must be finite and in [0,1]"},
  });
}

// The accepting side of the limits: values lying exactly on a bound must pass.
TEST(ConfigValidate, AcceptsEveryBoundary) {
  // Names have to be unique only within their own list, so two roles may share an action and a
  // role may be named like a context. The smallest learning_rate here is the least positive
  // double, which shows that "positive" means above zero with no margin.
  run_cases({
      {"largest seed", [](Config& c) { c.seed = 9007199254740991ULL; }, "<success>"},
      {"4096 cells", [](Config& c) { c = testing::wide_config(); }, "<success>"},
      {"32 actions", [](Config& c) { c.roles[1].actions.clear(); for (int k = 0; k < 32; ++k) c.roles[1].actions.push_back("a" + std::to_string(k)); }, "<success>"},
      {"64-byte identifiers", [](Config& c) { c.contexts[0] = std::string(64, 'c'); c.roles[0].id = std::string(64, 'r'); c.roles[0].actions[0] = std::string(64, 'a'); }, "<success>"},
      {"names differing in case", [](Config& c) { c.contexts = {"c", "C"}; c.roles[0].actions = {"x", "X"}; c.roles[1].id = "R1"; }, "<success>"},
      {"same action in two roles", [](Config& c) { c.roles[1].actions = {"x"}; }, "<success>"},
      {"role id equal to a context", [](Config& c) { c.roles[0].id = "c1"; }, "<success>"},
      {"learning_rate 1", [](Config& c) { c.learning_rate = 1.0; }, "<success>"},
      {"smallest learning_rate", [](Config& c) { c.learning_rate = 4.9e-324; }, "<success>"},
      {"exploration 0", [](Config& c) { c.exploration = 0.0; }, "<success>"},
      {"exploration 1", [](Config& c) { c.exploration = 1.0; }, "<success>"},
      {"temperature 0.01", [](Config& c) { c.temperature = 0.01; }, "<success>"},
      {"temperature 10", [](Config& c) { c.temperature = 10.0; }, "<success>"},
      {"decay 0", [](Config& c) { c.decay = 0.0; }, "<success>"},
      {"decay 1", [](Config& c) { c.decay = 1.0; }, "<success>"},
      {"max_update 2", [](Config& c) { c.max_update = 2.0; }, "<success>"},
  });
}

TEST(ConfigValidate, OneActionBeyondTheCellLimit) {
  Config config = testing::wide_config();
  // This role's action count is still far below 32, so only the total can fail: 4096 + 64 = 4160.
  config.roles[17].actions.push_back("extra");
  EXPECT_EQ(error_of(config.validate()), "configuration exceeds 4096 cells");
}

// Equality is structural: the order of roles, contexts and actions counts, since it decides where
// the engine puts its cells.
TEST(SameConfig, ComparesStructureInOrderAndDoublesNumerically) {
  const Config base = testing::two_role_config();
  EXPECT_TRUE(same_config(base, base));

  Config zero_sign = base;
  zero_sign.decay = 0.0;
  Config negative_zero = zero_sign;
  // The two zeros differ in their sign bit but compare equal, so a comparison of raw bytes would
  // fail here.
  negative_zero.decay = -0.0;
  EXPECT_TRUE(same_config(zero_sign, negative_zero));

  // Each edit makes a single difference. The parameter edits rely on the base holding other
  // values: if two_role_config were changed to an exploration of 0.2 or a decay of 0.0, that edit
  // would change nothing and the test would fail. The nextafter step shows that doubles are
  // compared without tolerance.
  const std::function<void(Config&)> changes[] = {
      [](Config& c) { c.seed += 1; },
      [](Config& c) { std::swap(c.contexts[0], c.contexts[1]); },
      [](Config& c) { std::swap(c.roles[0], c.roles[1]); },
      [](Config& c) { std::swap(c.roles[0].actions[0], c.roles[0].actions[1]); },
      [](Config& c) { c.roles[0].actions[0] = "X"; },
      [](Config& c) { c.roles[1].id = "R2"; },
      [](Config& c) { c.roles[1].actions.push_back("w"); },
      [](Config& c) { c.roles.pop_back(); },
      [](Config& c) { c.contexts.pop_back(); },
      [](Config& c) { c.learning_rate = std::nextafter(c.learning_rate, 1.0); },
      [](Config& c) { c.exploration = 0.2; },
      [](Config& c) { c.temperature = 1.0; },
      [](Config& c) { c.decay = 0.0; },
      [](Config& c) { c.max_update = 2.0; },
  };
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    Config other = base;
    changes[i](other);
    // Both directions are tried because a comparison that walks only one side's lists could miss
    // an item present only on the other side.
    EXPECT_FALSE(same_config(base, other)) << "change " << i;
    EXPECT_FALSE(same_config(other, base)) << "change " << i;
  }
}

// Cells are laid out by role, then context, then action, each in configuration order. The evidence
// entries run parallel to the cells under the same index.
TEST(EngineCreate, LaysOutCellsInConfigurationOrder) {
  Config config = testing::two_role_config();
  // The largest seed accepted, so that a loss of high bits on the way to the generator's state
  // would show at the end of the test.
  config.seed = 9007199254740991ULL;
  const Engine engine = testing::make_engine(config);

  // Two actions in two contexts for r1 and one action in two contexts for r2 give 2 * 2 + 1 * 2 =
  // 6 cells.
  const struct {
    const char* role;
    const char* context;
    const char* action;
  } expected[] = {{"r1", "c1", "x"}, {"r1", "c1", "y"}, {"r1", "c2", "x"},
                  {"r1", "c2", "y"}, {"r2", "c1", "z"}, {"r2", "c2", "z"}};
  ASSERT_EQ(engine.cells.size(), std::size(expected));
  ASSERT_EQ(engine.evidence.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(engine.cells[i].role, expected[i].role);
    EXPECT_EQ(engine.cells[i].context, expected[i].context);
    EXPECT_EQ(engine.cells[i].action, expected[i].action);
    // Bits are compared so that a score of -0.0, which equals 0.0 numerically, would not pass.
    EXPECT_EQ(testing::bits(engine.cells[i].score), testing::bits(0.0));
    EXPECT_EQ(engine.cells[i].samples, 0u);
    EXPECT_EQ(testing::bits(engine.evidence[i].reward_sum), testing::bits(0.0));
    EXPECT_EQ(engine.evidence[i].count, 0u);
  }

  // A range is half open: r1 in c2 has start 2 and end 4, which covers cells 2 and 3.
  const struct {
    const char* role;
    const char* context;
    std::size_t start, end;
  } ranges[] = {{"r1", "c1", 0, 2}, {"r1", "c2", 2, 4}, {"r2", "c1", 4, 5}, {"r2", "c2", 5, 6}};
  ASSERT_EQ(engine.ranges.size(), std::size(ranges));
  for (const auto& r : ranges) {
    const RangeEntry* entry = engine.find_range(r.role, r.context);
    ASSERT_NE(entry, nullptr) << r.role << "/" << r.context;
    EXPECT_EQ(entry->range.start, r.start);
    EXPECT_EQ(entry->range.end, r.end);
  }

  // The seed becomes the generator's state unmixed. Decision ids start at 1, not 0.
  EXPECT_EQ(engine.rng_state, 9007199254740991ULL);
  EXPECT_EQ(engine.encounter, 0u);
  EXPECT_EQ(engine.next_decision_id, 1u);
  EXPECT_TRUE(engine.at_clean_boundary());
  EXPECT_TRUE(same_config(engine.config, config));
}

// Cells keep the configuration's order, but the range table is sorted by name. The names are
// chosen to catch a comparison that looks only at the first bytes or mishandles a name that begins
// another, such as "controller" and "controller_a".
TEST(EngineCreate, RangesAreSortedByRoleThenContextNotByConfigurationOrder) {
  Config config = testing::one_pair_config();
  // Names sharing their first eight bytes and more, and names that begin others.
  config.roles = {Role{"zeta", {"a", "b"}}, Role{"Zeta", {"a"}}, Role{"alpha", {"q"}},
                  Role{"controller_b", {"x"}}, Role{"controller", {"x"}}, Role{"controller_a", {"x"}}};
  config.contexts = {"night", "day", "Day", "weekday_morning", "weekday", "weekday_evening", "weekda"};
  const Engine engine = testing::make_engine(config);

  // Every role is paired with every context, here 6 * 7 = 42 entries.
  ASSERT_EQ(engine.ranges.size(), config.roles.size() * config.contexts.size());
  for (std::size_t i = 1; i < engine.ranges.size(); ++i) {
    const RangeEntry& a = engine.ranges[i - 1];
    const RangeEntry& b = engine.ranges[i];
    // The comparison is strict, so it rules out repeated pairs as well as wrong order.
    EXPECT_TRUE(a.role < b.role || (a.role == b.role && a.context < b.context)) << i;
  }
  // Names are ordered by byte value, where capitals come before small letters: "Zeta" precedes
  // "alpha", and "Day" precedes "day".
  EXPECT_EQ(engine.ranges.front().role, "Zeta");
  EXPECT_EQ(engine.ranges.front().context, "Day");

  // Every pair maps to the slice whose cells carry its identity.
  for (const Role& role : config.roles) {
    for (const std::string& context : config.contexts) {
      const RangeEntry* entry = engine.find_range(role.id, context);
      ASSERT_NE(entry, nullptr);
      // This must stop the test on a mismatch: the loop below indexes from the start of the slice
      // and would otherwise run into another pair's cells.
      ASSERT_EQ(entry->range.end - entry->range.start, role.actions.size());
      for (std::size_t k = 0; k < role.actions.size(); ++k) {
        const Cell& cell = engine.cells[entry->range.start + k];
        EXPECT_EQ(cell.role, role.id);
        EXPECT_EQ(cell.context, context);
        EXPECT_EQ(cell.action, role.actions[k]);
      }
    }
  }
}

TEST(EngineCreate, FindRangeRejectsPairsThatAreNotConfigured) {
  Config config = testing::one_pair_config();
  // Role "ab" with context "c" and role "a" with context "bc" both spell "abc" when joined. A
  // lookup that compared the joined text could mix them up, or accept "abc" with an empty context.
  config.roles = {Role{"ab", {"x"}}, Role{"a", {"x"}}};
  config.contexts = {"c", "bc"};
  const Engine engine = testing::make_engine(config);
  EXPECT_NE(engine.find_range("a", "bc"), nullptr);
  EXPECT_NE(engine.find_range("ab", "c"), nullptr);
  // Near misses: the joined text split elsewhere, a trailing blank, the wrong case, names that are
  // absent or empty, and a role and context exchanged. Each must give null rather than the closest
  // entry.
  const std::pair<const char*, const char*> unknown[] = {
      {"abc", ""}, {"", "abc"}, {"a", "c "}, {"A", "c"}, {"ab", "C"}, {"zz", "c"}, {"", ""}, {"c", "a"}};
  for (const auto& [role, context] : unknown) {
    EXPECT_EQ(engine.find_range(role, context), nullptr) << role << "/" << context;
  }
}

TEST(EngineCreate, SmallestAndLargestConfigurations) {
  const Engine smallest = testing::make_engine(testing::one_pair_config({"only"}));
  // Sizes are asserted before the first range is read, since indexing an empty vector is
  // undefined.
  ASSERT_EQ(smallest.cells.size(), 1u);
  ASSERT_EQ(smallest.ranges.size(), 1u);
  EXPECT_EQ(smallest.ranges[0].range.start, 0u);
  EXPECT_EQ(smallest.ranges[0].range.end, 1u);

  const Engine largest = testing::make_engine(testing::wide_config());
  EXPECT_EQ(largest.cells.size(), 4096u);
  EXPECT_EQ(largest.evidence.size(), 4096u);
  EXPECT_EQ(largest.ranges.size(), 2048u);
  // One mark per cell. Finding a mark already set means that two ranges overlap, and a final count
  // below 4096 means that a cell belongs to none, so together the checks prove an exact partition.
  std::vector<bool> covered(largest.cells.size(), false);
  for (const RangeEntry& entry : largest.ranges) {
    // Addresses are compared: the lookup returns a pointer to the entry inside the engine's own
    // table, not to a copy, so the pointer is good only while that table is left in place.
    EXPECT_EQ(largest.find_range(entry.role, entry.context), &entry);
    for (std::size_t i = entry.range.start; i < entry.range.end; ++i) {
      EXPECT_FALSE(covered[i]);
      covered[i] = true;
    }
  }
  EXPECT_EQ(std::count(covered.begin(), covered.end(), true), 4096);
}

// Creation runs the same validation and hands its message on without a prefix. 20 lies above the
// temperature bound of 10.
TEST(EngineCreate, ReturnsTheValidationMessageUnchanged) {
  Config config = testing::two_role_config();
  config.temperature = 20.0;
  EXPECT_EQ(error_of(Engine::create(config)), "temperature must be finite and in [0.01,10]");
}

// The configurations are built separately, so equal state can come only from equal content; a
// clock or other outside source of randomness in construction would show here.
TEST(EngineCreate, EqualConfigurationsGiveEqualEngines) {
  testing::expect_same_state(testing::make_engine(testing::two_role_config()),
                             testing::make_engine(testing::two_role_config()));
}

}  // namespace
}  // namespace bv
