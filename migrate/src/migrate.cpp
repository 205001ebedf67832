// The migration in order: the old snapshot, the new configuration, the cells,
// then the new snapshot, which an engine of the new configuration must take.

#include "bv_migrate/migrate.h"

#include <stdexcept>
#include <utility>

#include "carry_cells.h"
#include "changes.h"
#include "engine_handle.h"
#include "new_snapshot.h"
#include "old_snapshot.h"
#include "snapshot_record.h"

namespace bv::migrate {
namespace {

GeneratorState generator_state(const SnapshotRecord& old, const SnapshotRecord& fresh, const Options& options) {
  if (old.config.seed != fresh.config.seed) return GeneratorState::seed_changed;
  if (options.reseed) return GeneratorState::reseeded;
  return GeneratorState::carried;
}

std::string taken(Result<std::string> answer, std::string_view what) {
  if (!answer.ok()) throw std::logic_error(std::string(what) + ": " + answer.error().message);
  return std::move(answer).value();
}

}  // namespace

Result<Migration> migrate(std::string_view old_snapshot, std::string_view new_config, const Options& options) {
  Result<SnapshotRecord> read = read_old_snapshot(old_snapshot);
  if (!read.ok()) return std::move(read).error();
  const SnapshotRecord& old = read.value();

  Result<EngineHandle> engine = EngineHandle::create(new_config);
  if (!engine.ok()) return Error{"the new configuration is refused: " + engine.error().message};
  // A new engine's snapshot gives the cells in their order, the configuration
  // as the engine writes it, and the generator state the new seed starts with.
  const SnapshotRecord fresh =
      read_engine_snapshot(taken(engine.value().request(R"({"op":"snapshot"})"), "a new engine refused its snapshot"));

  CarriedCells carried = carry_cells(old, fresh);
  Report report;
  report.cells = carried.counts;
  report.samples = carried.samples;
  report.roles = role_changes(old.config, fresh.config);
  report.contexts = name_changes(old.config.contexts, fresh.config.contexts);
  report.actions = action_changes(old.config, fresh.config);
  report.parameters = parameter_changes(old.config, fresh.config);
  report.generator = generator_state(old, fresh, options);
  report.encounter = old.encounter;
  report.next_decision_id = old.next_decision_id;

  NewSnapshot parts;
  parts.config_text = fresh.config_text;
  parts.encounter = old.encounter;
  parts.next_decision_id = old.next_decision_id;
  parts.rng_state = report.generator == GeneratorState::carried ? old.rng_state : fresh.rng_state;
  parts.cells = std::move(carried.cells);

  Result<std::string> snapshot = restore_and_take(engine.value(), parts);
  if (!snapshot.ok()) return std::move(snapshot).error();
  return Migration{std::move(snapshot).value(), std::move(report)};
}

}  // namespace bv::migrate
