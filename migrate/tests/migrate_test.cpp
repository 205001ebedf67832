// Migrations that succeed: the cells carried by identity, the counters and
// the generator state, and the exact bytes of an unchanged configuration.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "bv_migrate/migrate.h"
#include "config_text.h"
#include "trained_engines.h"

namespace bv::migrate::testing {
namespace {

// The report test below spells out encounter 12 and next decision id 49 in its expected texts, so
// a change here means changing those too.
constexpr int kEncounters = 12;

// ASSERT cannot be used in a function that returns a value, so a refusal is recorded as a failure
// and an empty Migration comes back. The caller runs on with it, and further failures may follow
// the first.
Migration migrated(const std::string& snapshot, const std::string& config, Options options = {}) {
  Result<Migration> result = migrate(snapshot, config, options);
  if (!result.ok()) {
    ADD_FAILURE() << result.error().message;
    return {};
  }
  return std::move(result).value();
}

// The generator state of an engine that has drawn nothing yet, as the tests expect it: the seed as
// 16 lowercase hexadecimal digits, so 7 gives 0000000000000007.
std::string seed_state(std::uint64_t seed) {
  // 16 digits and the terminating NUL.
  char text[17];
  // The cast matches `%llx`, since std::uint64_t is unsigned long on some platforms.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(seed));
  return text;
}

TEST(MigrateSameConfiguration, GivesBackTheSameBytes) {
  const std::string config = ConfigParts{}.text();
  const std::string trained = trained_snapshot(config, kEncounters);
  const Value snapshot = parsed(trained);
  // These checks make sure the snapshot is worth comparing: encounters counted, decisions issued,
  // the generator moved off its seed and at least 10 of the 15 cells with a score. With an
  // untrained snapshot, a migration that lost all learning could still give the same bytes.
  ASSERT_EQ(at(snapshot, "encounter").unsigned_integer, kEncounters);
  ASSERT_GT(at(snapshot, "next_decision_id").unsigned_integer, 1u);
  ASSERT_NE(at(snapshot, "rng_state").text, seed_state(7));
  std::size_t learned = 0;
  // Each comparison adds 0 or 1; the score is tested by its bit pattern, which is 0 for 0.0.
  for (const auto& [key, cell] : cells_of(snapshot).by_identity) learned += cell.samples > 0 && cell.score_bits != 0;
  ASSERT_GE(learned, 10u) << trained;

  struct Case {
    const char* name;
    std::string snapshot;
    std::string config;
    std::string expected = {};  // the snapshot itself when empty
  };
  // `config.substr(10)` cuts off `{"seed":7,`, which is 10 characters, and the row writes that
  // member again with blanks. This depends on ConfigParts putting the seed first and on the seed
  // having one digit.
  const Case cases[] = {
      {"trained", trained, config},
      {"new engine", data_of(engine_of(config).get(), R"({"op":"snapshot"})"), config},
      // Blanks beyond the engine's request size limit count for nothing.
      {"snapshot spaced", "\n" + std::string(3 << 20, ' ') + trained + "\n", config, trained},
      // The same configuration written otherwise: blanks, keys in another
      // order, integers for doubles, the array form.
      {"config spaced", trained, " {\n  \"seed\" : 7, " + config.substr(10) + "\n"},
      {"config reordered", trained,
       R"({"contexts":["morning","evening","night"],"roles":[{"actions":["news","sport","weather"],"id":"home"},)"
       R"({"id":"side","actions":["ad1","ad22"]}],"max_update":0.50,"decay":5e-2,"temperature":0.5,)"
       R"("exploration":0.1,"learning_rate":0.3,"seed":7})"},
      {"config array", trained,
       R"([7,[["home",["news","sport","weather"]],["side",["ad1","ad22"]]],["morning","evening","night"],)"
       R"(0.3,0.1,0.5,0.05,0.5])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Migration migration = migrated(c.snapshot, c.config);
    // Rows without an `expected` must give back their input byte for byte. The spaced snapshot
    // names the trained text instead, because its blanks are not kept.
    EXPECT_EQ(migration.snapshot, c.expected.empty() ? c.snapshot : c.expected);
    EXPECT_EQ(migration.report.cells.added + migration.report.cells.dropped, 0u);
    EXPECT_TRUE(migration.report.parameters.empty());
    EXPECT_EQ(migration.report.generator, GeneratorState::carried);
  }
}

// `change` edits a fresh copy of the base parts. The counts are written as kept, added, dropped:
// {10, 0, 5} for the removed context means 5 actions gone from one of three contexts.
struct ChangeCase {
  const char* name;
  std::function<void(ConfigParts&)> change;
  CellCounts cells;  // what the report must count
};

// The base has home {news, sport, weather} and side {ad1, ad22} over three
// contexts: 9 + 6 = 15 cells.
const ChangeCase kChanges[] = {
    {"action added", [](ConfigParts& c) { c.roles[0].actions.push_back("games"); }, {15, 3, 0}},
    {"action added first", [](ConfigParts& c) { c.roles[1].actions.insert(c.roles[1].actions.begin(), "ad0"); },
     {15, 3, 0}},
    {"context removed", [](ConfigParts& c) { c.contexts.erase(c.contexts.begin() + 1); }, {10, 0, 5}},
    {"context added", [](ConfigParts& c) { c.contexts.push_back("weekend"); }, {15, 5, 0}},
    {"contexts reordered", [](ConfigParts& c) { std::swap(c.contexts[0], c.contexts[2]); }, {15, 0, 0}},
    {"parameter changed", [](ConfigParts& c) { c.parameters = R"("learning_rate":0.3,"exploration":0.25,"temperature":2,"decay":0.05,"max_update":0.5)"; },
     {15, 0, 0}},
    {"actions reordered", [](ConfigParts& c) { c.roles[0].actions = {"weather", "news", "sport"}; }, {15, 0, 0}},
    {"roles reordered", [](ConfigParts& c) { std::swap(c.roles[0], c.roles[1]); }, {15, 0, 0}},
    {"role added", [](ConfigParts& c) { c.roles.push_back({"footer", {"link"}}); }, {15, 3, 0}},
    {"role removed", [](ConfigParts& c) { c.roles.erase(c.roles.begin()); }, {6, 0, 9}},
    {"action renamed", [](ConfigParts& c) { c.roles[0].actions[1] = "sports"; }, {12, 3, 3}},
    {"everything at once",
     [](ConfigParts& c) {
       // Of the old cells, home keeps two actions and side two, each in the two contexts that
       // stay, night and morning: 4 + 4 = 8 kept and 15 - 8 = 7 dropped. The new configuration has
       // (3 + 2 + 2) actions x 3 contexts = 21 cells, so 13 are added.
       c.roles[0].actions = {"sport", "video", "news"};
       // "ad1" also exists under side, but the role is part of a cell's identity, so footer's
       // "ad1" starts with nothing.
       c.roles.push_back({"footer", {"link", "ad1"}});
       c.contexts = {"night", "noon", "morning"};
       // A changed seed bears on the generator state, not on which cells are carried.
       c.seed = 8;
     },
     {8, 13, 7}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ChangeCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class MigrateChange : public ::testing::TestWithParam<ChangeCase> {};

// Every cell of the new engine, restored from the migrated snapshot, holds
// exactly what the old snapshot held for its identity, or nothing.
TEST_P(MigrateChange, RestoresWithEachCellsLearning) {
  const ChangeCase& c = GetParam();
  const std::string old_config = ConfigParts{}.text();
  ConfigParts parts;
  c.change(parts);
  const std::string new_config = parts.text();
  const std::string old_snapshot = trained_snapshot(old_config, kEncounters);

  const Migration migration = migrated(old_snapshot, new_config);
  Engine engine = engine_of(new_config);
  // The snapshot goes in as a JSON object, not as a quoted string, so it needs no escaping. The
  // reply lists the cells as the engine now holds them, so the checks below test what was really
  // restored and not just the migrated text.
  const std::string inspection = data_of(engine.get(), R"({"op":"restore","snapshot":)" + migration.snapshot + "}");
  ASSERT_FALSE(inspection.empty());

  const Value old_value = parsed(old_snapshot);
  const Cells old_cells = cells_of(old_value);
  const Cells new_cells = cells_of(parsed(inspection));
  CellCounts counted;
  for (const CellKey& key : new_cells.order) {
    auto found = old_cells.by_identity.find(key);
    // An identity the old snapshot lacks must hold a default LearnedCell. For carried cells the
    // score is compared by its bits, so even a rounding in the last digit fails.
    const LearnedCell expected = found != old_cells.by_identity.end() ? found->second : LearnedCell{};
    EXPECT_EQ(new_cells.by_identity.at(key), expected)
        << std::get<0>(key) << "/" << std::get<1>(key) << "/" << std::get<2>(key);
    // The conditional yields the counter itself, not a copy, so the increment lands in `counted`.
    ++(found != old_cells.by_identity.end() ? counted.kept : counted.added);
  }
  // Each kept cell stands for one old cell, so the old cells left over are the dropped ones.
  counted.dropped = old_cells.order.size() - counted.kept;
  // The counts are checked twice against the table: first as found by comparing the cells, then as
  // the report gives them. A wrong report cannot hide behind a right snapshot, nor the other way
  // round.
  EXPECT_EQ(counted.kept, c.cells.kept);
  EXPECT_EQ(counted.added, c.cells.added);
  EXPECT_EQ(counted.dropped, c.cells.dropped);
  EXPECT_EQ(migration.report.cells.kept, c.cells.kept);
  EXPECT_EQ(migration.report.cells.added, c.cells.added);
  EXPECT_EQ(migration.report.cells.dropped, c.cells.dropped);

  const Value snapshot = parsed(migration.snapshot);
  EXPECT_EQ(at(parsed(inspection), "encounter").unsigned_integer, kEncounters);
  // Unchanged because the default options ask for no starting score; pseudo-samples would raise
  // it.
  EXPECT_EQ(at(snapshot, "next_decision_id").unsigned_integer, at(old_value, "next_decision_id").unsigned_integer);
  // The engine writes its snapshot again unchanged: the result is its own text.
  EXPECT_EQ(data_of(engine.get(), R"({"op":"snapshot"})"), migration.snapshot);
}

INSTANTIATE_TEST_SUITE_P(Cases, MigrateChange, ::testing::ValuesIn(kChanges), CaseName{});

TEST(MigrateGenerator, CarriedOnlyWhileTheSeedStaysAndNoReseedIsAsked) {
  const std::string old_snapshot = trained_snapshot(ConfigParts{}.text(), kEncounters);
  const std::string old_state = at(parsed(old_snapshot), "rng_state").text;
  // Were the two states equal, the carried and the reseeded rows below would expect the same text
  // and could not be told apart.
  ASSERT_NE(old_state, seed_state(7));
  struct Case {
    std::uint64_t seed;
    bool reseed;
    GeneratorState state;
    std::string rng_state;
  };
  // Seed 7 is the base configuration's. 9007199254740991 is 2^53 - 1, that is 53 one bits, hence
  // 001 followed by thirteen f digits. The last row asks for a reseed and changes the seed as
  // well: the report must then name the changed seed, not the request.
  const Case cases[] = {
      {7, false, GeneratorState::carried, old_state},
      {7, true, GeneratorState::reseeded, seed_state(7)},
      {9007199254740991, false, GeneratorState::seed_changed, "001fffffffffffff"},
      {0, true, GeneratorState::seed_changed, seed_state(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.seed) + (c.reseed ? " reseed" : ""));
    ConfigParts parts;
    parts.seed = c.seed;
    Options options;
    options.reseed = c.reseed;
    const Migration migration = migrated(old_snapshot, parts.text(), options);
    EXPECT_EQ(migration.report.generator, c.state);
    EXPECT_EQ(at(parsed(migration.snapshot), "rng_state").text, c.rng_state);
  }
}

// The generator carried over draws on as the old engine would have.
TEST(MigrateGenerator, CarriedStateMakesTheOldEnginesNextChoice) {
  const std::string config = ConfigParts{}.text();
  const std::string old_snapshot = trained_snapshot(config, kEncounters);
  // The new role makes this a real migration with added cells, while everything the choice below
  // depends on, home's cells in "night" and the parameters, stays as it was.
  ConfigParts wider;
  wider.roles.push_back({"footer", {"link"}});
  const Migration migration = migrated(old_snapshot, wider.text());
  const std::string choose = R"({"op":"choose","role":"home","context":"night","allowed":["news","sport","weather"]})";
  Engine before = engine_of(config);
  data_of(before.get(), R"({"op":"restore","snapshot":)" + old_snapshot + "}");
  Engine after = engine_of(wider.text());
  data_of(after.get(), R"({"op":"restore","snapshot":)" + migration.snapshot + "}");
  // Compares the whole replies, not just the chosen actions, so whatever else a reply states must
  // agree too.
  EXPECT_EQ(data_of(after.get(), choose), data_of(before.get(), choose));
}

TEST(MigrateReport, NamesWhatWasKeptAddedAndDropped) {
  // Both configurations have 3 actions x 2 contexts = 6 cells, but they share one identity,
  // r/c1/b: 1 kept, 5 dropped, 5 added.
  ConfigParts old_parts;
  old_parts.roles = {{"r", {"a", "b"}}, {"gone", {"x"}}};
  old_parts.contexts = {"c1", "c2"};
  ConfigParts new_parts = old_parts;
  new_parts.roles = {{"r", {"b", "bb"}}, {"new", {"y"}}};
  new_parts.contexts = {"c1", "c3"};
  // Learning rate, temperature and decay keep their values and so must not be listed. `max_update`
  // is written as the integer 1 and must be reported as 1.0.
  new_parts.parameters = R"("learning_rate":0.3,"exploration":0.2,"temperature":0.5,"decay":0.05,"max_update":1)";
  new_parts.seed = 8;
  const std::string old_snapshot = trained_snapshot(old_parts.text(), kEncounters);
  const Cells old_cells = cells_of(parsed(old_snapshot));
  // The sole carried cell, so its samples are the whole `kept` figure; the sum over all old cells
  // less this one gives `dropped`.
  const std::uint64_t kept_samples = old_cells.by_identity.at({"r", "c1", "b"}).samples;
  std::uint64_t all_samples = 0;
  for (const auto& [key, cell] : old_cells.by_identity) all_samples += cell.samples;
  // With no samples in the kept cell, a report that counted every sample as dropped would pass.
  ASSERT_GT(kept_samples, 0u);

  const Migration migration = migrated(old_snapshot, new_parts.text());
  // Taken from the trained snapshot, so that the expected text need not fix how many samples
  // training leaves in each cell. It closes the report's object too, being its last member.
  const std::string samples = R"("samples":{"dropped":)" + std::to_string(all_samples - kept_samples) +
                              R"(,"kept":)" + std::to_string(kept_samples) + "}}";
  // Compares the full text, so member order counts: members go alphabetically, added cells by
  // role, context and action as the new configuration lists them, and parameters with the seed
  // first.
  EXPECT_EQ(report_json(migration.report),
            R"({"actions":[{"added":["bb"],"dropped":["a"],"kept":["b"],"renamed":[],"role":"r"}],)"
            R"("added_cells":[{"action":"bb","context":"c1","role":"r","samples":0,"score":0.0},)"
            R"({"action":"b","context":"c3","role":"r","samples":0,"score":0.0},)"
            R"({"action":"bb","context":"c3","role":"r","samples":0,"score":0.0},)"
            R"({"action":"y","context":"c1","role":"new","samples":0,"score":0.0},)"
            R"({"action":"y","context":"c3","role":"new","samples":0,"score":0.0}],)"
            R"("cells":{"added":5,"dropped":5,"kept":1,"renamed":0},)"
            R"("contexts":{"added":["c3"],"dropped":["c2"],"kept":["c1"],"renamed":[]},)"
            R"("encounter":12,"generator":"seed_changed","initial_score":null,"next_decision_id":49,)"
            R"("notes":["roles: `gone` dropped and `new` added; a renamed role not given as a rename is a drop and an add, so its learning is not carried over",)"
            R"("contexts: `c2` dropped and `c3` added; a renamed context not given as a rename is a drop and an add, so its learning is not carried over",)"
            R"("actions of role `r`: `a` dropped and `bb` added; a renamed action not given as a rename is a drop and an add, so its learning is not carried over"],)"
            R"("parameters":[{"from":7,"name":"seed","to":8},{"from":0.1,"name":"exploration","to":0.2},)"
            R"({"from":0.5,"name":"max_update","to":1.0}],"pseudo_samples":0,)"
            R"("roles":{"added":["new"],"dropped":["gone"],"kept":["r"],"renamed":[]},)" +
                samples);
  // The same report in its readable form; its figures must agree with the JSON above, so a new
  // report field usually means changing both texts.
  EXPECT_EQ(report_text(migration.report),
            "cells: 1 kept, 5 added, 5 dropped\n"
            "samples: " + std::to_string(kept_samples) + " kept, " + std::to_string(all_samples - kept_samples) +
                " dropped with their cells\n"
                "roles: kept `r`; added `new`; dropped `gone`\n"
                "contexts: kept `c1`; added `c3`; dropped `c2`\n"
                "actions of role `r`: kept `b`; added `bb`; dropped `a`\n"
                "parameters: seed 7 -> 8, exploration 0.1 -> 0.2, max_update 0.5 -> 1.0\n"
                "generator state: reset to the new seed's start (the seed changed)\n"
                "carried over: encounter 12, next decision id 49\n"
                "added cells start: unobserved (score 0, samples 0)\n"
                "note: roles: `gone` dropped and `new` added; a renamed role not given as a rename is a drop and an add, so its learning "
                "is not carried over\n"
                "note: contexts: `c2` dropped and `c3` added; a renamed context not given as a rename is a drop and an add, so its "
                "learning is not carried over\n"
                "note: actions of role `r`: `a` dropped and `bb` added; a renamed action not given as a rename is a drop and an add, so "
                "its learning is not carried over\n");
}

}  // namespace
}  // namespace bv::migrate::testing
