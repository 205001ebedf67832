// bv_migrate_instructions: one migration of the trained 4096-cell snapshot,
// with callgrind collecting only inside the call to migrate().
//
//   valgrind --tool=callgrind --collect-atstart=no bench/bv_migrate_instructions [SCENARIO]
//
// Scenarios: "one-action" (default): role0 gains an action and role31 loses
// one, so the new configuration stays within the 4096-cell limit; "same":
// the snapshot's own configuration. The snapshot is trained through the C
// interface, uncollected; the migration's result is checked, so that a
// broken migration cannot look cheap. Prints the scenario and the number of
// cells of the new snapshot; callgrind's summary is the instruction count.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bv_migrate/migrate.h"
#include "fixtures.h"

namespace {

using namespace bv_bench;

// The wide configuration with role0's actions act0..act2 and role31's act0
// only: as many cells as before.
std::string one_action_config(const Shape& shape) {
  std::string config = config_text(shape);
  const std::string first = "{\"id\":\"role0\",\"actions\":[\"act0\",\"act1\"]}";
  const std::string last = "{\"id\":\"role31\",\"actions\":[\"act0\",\"act1\"]}";
  config.replace(config.find(first), first.size(), "{\"id\":\"role0\",\"actions\":[\"act0\",\"act1\",\"act2\"]}");
  config.replace(config.find(last), last.size(), "{\"id\":\"role31\",\"actions\":[\"act0\"]}");
  return config;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "bv_migrate_instructions: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "one-action";
  if (scenario != "one-action" && scenario != "same") return fail("unknown scenario " + scenario);
  const TrainedEngine trained;
  const std::string config = scenario == "same" ? config_text(wide_shape()) : one_action_config(wide_shape());

  CALLGRIND_TOGGLE_COLLECT;
  bv::Result<bv::migrate::Migration> migration = bv::migrate::migrate(trained.snapshot, config, {});
  CALLGRIND_TOGGLE_COLLECT;

  if (!migration.ok()) return fail("the migration failed: " + migration.error().message);
  const bv::migrate::Report& report = migration.value().report;
  const std::uint64_t cells = report.cells.kept + report.cells.added;
  if (cells != 4096) return fail("the new snapshot has " + std::to_string(cells) + " cells");
  if (scenario == "same" && migration.value().snapshot != trained.snapshot)
    return fail("the snapshot changed under its own configuration");
  if (scenario == "one-action" && (report.cells.added != 64 || report.cells.dropped != 64))
    return fail("the cells added and dropped are not one action's");
  std::printf("%s: %llu cells\n", scenario.c_str(), static_cast<unsigned long long>(cells));
  return 0;
}
