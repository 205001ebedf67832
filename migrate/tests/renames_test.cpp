// Renames: the cells under a renamed role, context or action keep their
// learning, swaps included, and a rename that cannot hold is refused.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bv_migrate/migrate.h"
#include "bv_migrate/options.h"
#include "config_text.h"
#include "trained_engines.h"

namespace bv::migrate::testing {
namespace {

// Trains an engine on the default configuration, migrates its snapshot to a changed configuration
// with a list of renames, and checks where the learning ends up. The accepted cases restore the
// result into an engine of the new configuration and compare its cells with those of the old
// snapshot. A further test pins how the JSON and text reports list renames, and the last table
// holds renames that must be refused, with their full messages. This count is the number of
// training encounters for the accepted cases and the report test.
constexpr int kEncounters = 12;

// Parses the texts in the order given. A text that does not parse fails the test but is left out
// of the options, since a fatal assertion cannot be used in a function that returns a value.
Options renaming(const std::vector<std::string>& texts) {
  Options options;
  for (const std::string& text : texts) {
    Result<Rename> rename = parse_rename(text);
    EXPECT_TRUE(rename.ok()) << text;
    if (rename.ok()) options.renames.push_back(rename.value());
  }
  return options;
}

// One accepted migration. `change` edits a fresh default configuration into the new one, and
// `cells` lists kept, added, dropped and renamed in that order. Renamed cells are part of the kept
// ones: {15, 3, 0, 3} means 15 kept, 3 of them under a new name, and 3 added. The keys in
// `renames` follow the old snapshot, while the first key of a `carried` pair follows the new
// configuration.
struct RenameCase {
  const char* name;
  std::function<void(ConfigParts&)> change;
  std::vector<std::string> renames;
  CellCounts cells;
  // New cells and the old cells whose learning they must hold.
  std::vector<std::pair<CellKey, CellKey>> carried;
};

// The base has home {news, sport, weather} and side {ad1, ad22} over
// morning, evening and night: 9 + 6 = 15 cells.
const RenameCase kRenames[] = {
    {"context",
     [](ConfigParts& c) { c.contexts[2] = "late"; },
     {"context:night=late"},
     {15, 0, 0, 5},
     {{{"home", "late", "news"}, {"home", "night", "news"}}, {{"side", "late", "ad22"}, {"side", "night", "ad22"}}}},
    {"role",
     [](ConfigParts& c) { c.roles[1].id = "aside"; },
     {"role:side=aside"},
     {15, 0, 0, 6},
     {{{"aside", "morning", "ad1"}, {"side", "morning", "ad1"}}}},
    {"action",
     [](ConfigParts& c) { c.roles[0].actions[1] = "sports"; },
     {"action:home/sport=sports"},
     {15, 0, 0, 3},
     {{{"home", "morning", "sports"}, {"home", "morning", "sport"}},
      {{"home", "night", "sports"}, {"home", "night", "sport"}}}},
    {"contexts swapped",
     [](ConfigParts&) {},
     {"context:morning=evening", "context:evening=morning"},
     {15, 0, 0, 10},
     {{{"home", "morning", "news"}, {"home", "evening", "news"}},
      {{"home", "evening", "news"}, {"home", "morning", "news"}},
      {{"home", "night", "news"}, {"home", "night", "news"}}}},
    {"actions swapped",
     [](ConfigParts&) {},
     {"action:side/ad1=ad22", "action:side/ad22=ad1"},
     {15, 0, 0, 6},
     {{{"side", "night", "ad1"}, {"side", "night", "ad22"}}, {{"side", "night", "ad22"}, {"side", "night", "ad1"}}}},
    {"roles swapped",
     [](ConfigParts& c) {
       // Just the ids trade places; the action lists stay where they are. The role with news,
       // sport and weather is now called `side`, so all 9 + 6 = 15 cells change their key.
       c.roles[0].id = "side";
       c.roles[1].id = "home";
     },
     {"role:home=side", "role:side=home"},
     {15, 0, 0, 15},
     {{{"side", "morning", "sport"}, {"home", "morning", "sport"}},
      {{"home", "night", "ad1"}, {"side", "night", "ad1"}}}},
    // The action is named under its role's old name.
    {"role and its action",
     [](ConfigParts& c) {
       // The three cells of `ad1` change both role and action, yet each cell counts once. The
       // result is 6 renamed cells, the whole of the old `side`, and not 6 + 3 = 9.
       c.roles[1].id = "aside";
       c.roles[1].actions[0] = "ad0";
     },
     {"action:side/ad1=ad0", "role:side=aside"},
     {15, 0, 0, 6},
     {{{"aside", "night", "ad0"}, {"side", "night", "ad1"}}, {{"aside", "night", "ad22"}, {"side", "night", "ad22"}}}},
    // The old name goes on as a new action while its learning follows the new name.
    {"old name reused",
     [](ConfigParts& c) { c.roles[0].actions.push_back("sports"); },
     {"action:home/sport=sports"},
     {15, 3, 0, 3},
     {{{"home", "morning", "sports"}, {"home", "morning", "sport"}}}},
    {"rename and drop",
     [](ConfigParts& c) {
       // Evening goes without a rename, so its 3 + 2 = 5 cells are dropped. Night's 5 cells move
       // to `late` and morning's 5 stay, which makes 10 kept, 5 of them renamed.
       c.contexts = {"morning", "late"};
     },
     {"context:night=late"},
     {10, 0, 5, 5},
     {{{"home", "late", "weather"}, {"home", "night", "weather"}}}},
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// RenameCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RenameCase& c, std::ostream* out) { *out << c.name; }

class MigrateRename : public ::testing::TestWithParam<RenameCase> {};

TEST_P(MigrateRename, CarriesTheLearningUnderTheNewName) {
  const RenameCase& c = GetParam();
  ConfigParts parts;
  c.change(parts);
  // The old side is the same default configuration in every case, so the indexes used by `change`
  // and the old names in the tables all refer to it.
  const std::string old_snapshot = trained_snapshot(ConfigParts{}.text(), kEncounters);
  Result<Migration> result = migrate(old_snapshot, parts.text(), renaming(c.renames));
  ASSERT_TRUE(result.ok()) << result.error().message;
  const Migration& migration = result.value();
  EXPECT_EQ(migration.report.cells.kept, c.cells.kept);
  EXPECT_EQ(migration.report.cells.added, c.cells.added);
  EXPECT_EQ(migration.report.cells.dropped, c.cells.dropped);
  EXPECT_EQ(migration.report.cells.renamed, c.cells.renamed);
  // A rename given is no drop and add.
  EXPECT_EQ(report_json(migration.report).find("not given as a rename"), std::string::npos);

  Engine engine = engine_of(parts.text());
  // The snapshot is spliced in as a JSON object, not as a quoted string. The data of the answer is
  // an inspection that lists the engine's cells, so the comparison below sees what the engine
  // really holds after the restore.
  const std::string inspection = data_of(engine.get(), R"({"op":"restore","snapshot":)" + migration.snapshot + "}");
  ASSERT_FALSE(inspection.empty());
  const Cells old_cells = cells_of(parsed(old_snapshot));
  const Cells new_cells = cells_of(parsed(inspection));
  for (const auto& [now, before] : c.carried) {
    SCOPED_TRACE(std::get<0>(now) + "/" + std::get<1>(now) + "/" + std::get<2>(now));
    // An old cell without samples would prove nothing, because it could equal a cell that was
    // never filled. The training has to have reached each cell that a case names.
    ASSERT_GT(old_cells.by_identity.at(before).samples, 0u);
    EXPECT_EQ(new_cells.by_identity.at(now), old_cells.by_identity.at(before));
  }
  // The pairs above are samples of the table, so this total covers the remaining cells. Learning
  // that was copied to two cells, such as both `sport` and `sports` when the old name is reused,
  // would make the sum exceed the reported count.
  std::uint64_t samples = 0;
  for (const auto& [key, cell] : new_cells.by_identity) samples += cell.samples;
  EXPECT_EQ(samples, migration.report.samples.kept);
}

// The case names become part of the test names, so they must stay distinct after blanks turn into
// underscores, and hold just letters, digits and blanks.
INSTANTIATE_TEST_SUITE_P(Cases, MigrateRename, ::testing::ValuesIn(kRenames), CaseName{});

TEST(MigrateRenameReport, ListsRenamesAsRenamed) {
  ConfigParts parts;
  parts.contexts[2] = "late";
  parts.roles[1].id = "aside";
  // `sports` also moves ahead of `news`, so the actions must be matched by name and not by
  // position. The reordering is expected to leave `notes` empty.
  parts.roles[0].actions = {"sports", "news", "weather"};
  const std::string old_snapshot = trained_snapshot(ConfigParts{}.text(), kEncounters);
  Result<Migration> migration = migrate(
      old_snapshot, parts.text(), renaming({"role:side=aside", "context:night=late", "action:home/sport=sports"}));
  ASSERT_TRUE(migration.ok()) << migration.error().message;
  const std::string json = report_json(migration.value().report);
  // The 11 renamed cells are the 6 of `side`, plus 3 of `home` under `late`, plus `sports` under
  // morning and evening. A cell that two renames touch, such as `sports` under `late`, is counted
  // once. The parts are searched as substrings, so the rest of the report is free to change.
  for (
      const char* part : {
          R"("roles":{"added":[],"dropped":[],"kept":["home"],"renamed":[{"from":"side","to":"aside"}]})",
          R"("contexts":{"added":[],"dropped":[],"kept":["morning","evening"],"renamed":[{"from":"night","to":"late"}]})",
          R"({"added":[],"dropped":[],"kept":["news","weather"],"renamed":[{"from":"sport","to":"sports"}],"role":"home"})",
          R"({"added":[],"dropped":[],"kept":["ad1","ad22"],"renamed":[],"role":"aside"})",
          R"("cells":{"added":0,"dropped":0,"kept":15,"renamed":11})",
          R"("notes":[])",
      })
    EXPECT_NE(json.find(part), std::string::npos) << part << " not in " << json;
  const std::string text = report_text(migration.value().report);
  // Unlike the JSON, the text lines for roles, contexts and actions leave out empty groups:
  // `aside` shows its kept actions with no mention of renamed ones.
  for (const char* line : {
           "cells: 15 kept (11 under new names), 0 added, 0 dropped\n",
           "roles: kept `home`; renamed `side` -> `aside`\n",
           "contexts: kept `morning`, `evening`; renamed `night` -> `late`\n",
           "actions of role `home`: kept `news`, `weather`; renamed `sport` -> `sports`\n",
           "actions of role `aside`: kept `ad1`, `ad22`\n",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line << " not in " << text;
}

struct RefusalCase {
  const char* name;
  std::function<void(ConfigParts&)> change;
  std::vector<std::string> renames;
  std::string message;
};

// The cases fall into two groups. First a name is missing: the old name has to exist in the old
// snapshot and the new one in the new configuration. Then the renames are not one-to-one, whether
// two given renames collide or one lands on a name that another item keeps.
const RefusalCase kRefusals[] = {
    {"old context missing",
     [](ConfigParts& c) { c.contexts[2] = "late"; },
     {"context:noon=late"},
     "rename `context:noon=late`: the old snapshot has no context `noon`"},
    {"new context missing",
     [](ConfigParts&) {},
     {"context:night=late"},
     "rename `context:night=late`: the new configuration has no context `late`"},
    {"old role missing",
     [](ConfigParts&) {},
     {"role:header=home"},
     "rename `role:header=home`: the old snapshot has no role `header`"},
    {"new role missing",
     [](ConfigParts&) {},
     {"role:side=aside"},
     "rename `role:side=aside`: the new configuration has no role `aside`"},
    {"action under the new role name",
     [](ConfigParts& c) {
       // The new configuration does hold `aside` with `ad0`, so the names on the new side are
       // right. The refusal comes from the action's role, which is looked up in the old snapshot,
       // where it is still `side`.
       c.roles[1].id = "aside";
       c.roles[1].actions[0] = "ad0";
     },
     {"role:side=aside", "action:aside/ad1=ad0"},
     "rename `action:aside/ad1=ad0`: the old snapshot has no role `aside` (an action's role is named as the old "
     "snapshot names it)"},
    {"old action missing",
     [](ConfigParts&) {},
     {"action:home/games=news"},
     "rename `action:home/games=news`: the old snapshot's role `home` has no action `games`"},
    {"new action missing",
     [](ConfigParts& c) { c.roles[1].id = "aside"; },
     {"role:side=aside", "action:side/ad1=ad0"},
     "rename `action:side/ad1=ad0`: the new configuration's role `aside` has no action `ad0`"},
    {"action of a dropped role",
     [](ConfigParts& c) { c.roles.pop_back(); },
     {"action:side/ad1=ad0"},
     "rename `action:side/ad1=ad0`: the old snapshot's role `side` is not in the new configuration, under its name "
     "or renamed"},
    {"two onto one",
     [](ConfigParts& c) {
       // Both old contexts and the target `day` exist, so each rename passes the name checks and
       // the collision is what gets reported.
       c.contexts = {"day", "night"};
     },
     {"context:morning=day", "context:evening=day"},
     "renames `context:morning=day` and `context:evening=day`: two contexts would land on one, `day`"},
    {"onto a kept name",
     [](ConfigParts&) {},
     {"action:home/news=sport"},
     "rename `action:home/news=sport`: two actions would land on one: the old snapshot's role `home` has action "
     "`sport` too, which keeps its name; rename it as well (a swap names both)"},
    {"roles onto one",
     [](ConfigParts& c) { c.roles[1].id = "home2"; },
     {"role:side=home"},
     "rename `role:side=home`: two roles would land on one: the old snapshot has role `home` too, which keeps its "
     "name; rename it as well (a swap names both)"},
    {"renamed twice",
     [](ConfigParts& c) {
       // Both targets are present, so either rename could hold alone. What is refused is giving
       // `night` two new names.
       c.contexts = {"morning", "late", "later"};
     },
     {"context:night=late", "context:night=later"},
     "renames `context:night=late` and `context:night=later`: both rename context `night`"},
};

TEST(MigrateRename, RefusedWithTheirMessages) {
  // Two encounters are enough here, because these refusals turn on names and not on what was
  // learned.
  const std::string old_snapshot = trained_snapshot(ConfigParts{}.text(), 2);
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(c.name);
    ConfigParts parts;
    c.change(parts);
    Result<Migration> migration = migrate(old_snapshot, parts.text(), renaming(c.renames));
    ASSERT_FALSE(migration.ok());
    EXPECT_EQ(migration.error().message, c.message);
  }
}

}  // namespace
}  // namespace bv::migrate::testing
