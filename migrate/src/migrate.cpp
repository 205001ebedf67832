// The migration in order: the old snapshot, the new configuration, the
// renames, the cells and their starting scores, then the new snapshot, which
// an engine of the new configuration must take.

#include "bv_migrate/migrate.h"

#include <stdexcept>
#include <utility>

#include "carry_cells.h"
#include "changes.h"
#include "name_match.h"
#include "old_snapshot.h"
#include "starting_scores.h"

namespace bv::migrate {
namespace {

GeneratorState generator_state(const Config& old, const Config& fresh, const Options& options) {
  if (old.seed != fresh.seed) return GeneratorState::seed_changed;
  if (options.reseed) return GeneratorState::reseeded;
  return GeneratorState::carried;
}

// The engine of the new configuration, refused as a host handing the text to
// bv_engine_new would find it refused: a C string cannot hold a NUL byte.
Result<Engine> new_engine(std::string_view config) {
  if (config.find('\0') != std::string_view::npos) return Error{"the text holds a NUL byte"};
  return engine_of_config_text(config);
}

// Every engine here is at a clean encounter boundary: it was just made or
// restored, and never chose.
Snapshot taken(const Engine& engine) {
  Result<Snapshot> snapshot = engine.snapshot();
  if (!snapshot.ok()) throw std::logic_error("an engine refused its snapshot: " + snapshot.error().message);
  return std::move(snapshot).value();
}

}  // namespace

Result<Migration> migrate(std::string_view old_snapshot, std::string_view new_config, const Options& options) {
  Result<Engine> restored = restore_old_snapshot(old_snapshot);
  if (!restored.ok()) return std::move(restored).error();
  const Engine& old = restored.value();

  Result<Engine> created = new_engine(new_config);
  if (!created.ok()) return Error{"the new configuration is refused: " + created.error().message};
  Engine& engine = created.value();
  // A new engine's snapshot gives the cells in their order, the configuration
  // and the generator state the new seed starts with.
  Snapshot next = taken(engine);

  Result<NameMatch> names = match_names(old.config, next.config, options.renames);
  if (!names.ok()) return std::move(names).error();
  const CarriedCounts carried = carry_cells(old, names.value(), next.cells);
  Report report;
  report.added_cells = start_added_cells(next.cells, carried.carried, options.initial_score);
  for (const AddedCell& cell : report.added_cells) report.pseudo_samples += cell.samples;
  BV_TRY(check_room(old, carried.samples.kept, report.pseudo_samples));
  report.initial_score = options.initial_score;
  report.cells = carried.cells;
  report.samples = carried.samples;
  report.roles = std::move(names.value().role_changes);
  report.contexts = std::move(names.value().context_changes);
  report.actions = std::move(names.value().action_changes);
  report.parameters = parameter_changes(old.config, next.config);
  report.generator = generator_state(old.config, next.config, options);
  report.encounter = old.encounter;
  // Decision ids are skipped for the pseudo-samples, so that the samples stay
  // fewer than the decisions issued; ids only grow, and none repeats.
  report.next_decision_id = old.next_decision_id + report.pseudo_samples;

  next.encounter = old.encounter;
  next.next_decision_id = report.next_decision_id;
  if (report.generator == GeneratorState::carried) next.rng_state = taken(old).rng_state;
  // The engine's ordinary restore has the last word: what it refuses never
  // leaves here, and what it takes is written as it writes its own snapshot.
  const Status loaded = engine.load(std::move(next));
  if (!loaded.ok())
    return Error{"the migrated snapshot does not restore in the new configuration's engine: " + loaded.error().message};
  return Migration{snapshot_text(taken(engine)), std::move(report)};
}

}  // namespace bv::migrate
