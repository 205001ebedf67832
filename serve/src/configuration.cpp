/*
 * Moves a running engine to a new configuration: the old engine's snapshot is migrated and
 * restored into a second engine, which takes the slot only once it has accepted it. The slot's
 * fields change before the job's rows are made, since the rows are built from them.
 */
#include "configuration.h"

#include "bv/tools_api.h"
#include "bv_migrate/migrate.h"
#include "requests.h"

namespace bv::serve {

StoredRun new_run(const EngineSlot& slot) {
  return StoredRun{slot.next_seq, slot.config, std::string(library_version()), std::string(build_id())};
}

StoredEngine engine_row(const EngineSlot& slot) {
  return StoredEngine{slot.name, slot.config, slot.entry, slot.current, slot.reserved_ids};
}

Result<std::string> reconfigure(EngineSlot& slot, const FileEngine& entry, const std::string& file_entry,
                                WriteJob& job) {
  std::string report = "{}";
  // With the configuration unchanged only the settings and the entries are replaced, and the job
  // gets no snapshot and no run.
  if (entry.config != slot.config) {
    const std::string old = slot.handle.request("{\"op\":\"snapshot\"}");
    if (!envelope_ok(old)) return Error{envelope_error(old)};
    auto migration = migrate::migrate(envelope_data(old), entry.config, migrate::Options{});
    if (!migration.ok()) return std::move(migration).error();
    auto handle = EngineHandle::create(entry.config);
    if (!handle.ok()) return std::move(handle).error();
    const std::string restored =
        handle.value().request("{\"op\":\"restore\",\"snapshot\":" + migration.value().snapshot + "}");
    if (!envelope_ok(restored)) return Error{envelope_error(restored)};
    slot.handle = std::move(handle).value();
    slot.config = entry.config;
    // The snapshot stands for the requests so far: with next_seq 41 it is stored at 40, and the
    // new run begins at 41.
    slot.snapshot_seq = slot.next_seq - 1;
    slot.encounters_since_snapshot = 0;
    slot.snapshot_time = std::chrono::steady_clock::now();
    // Never lowered, so that no id already handed out comes again.
    slot.next_decision_id = std::max(slot.next_decision_id, migration.value().report.next_decision_id);
    job.snapshot = StoredSnapshot{slot.snapshot_seq, slot.config, migration.value().snapshot};
    job.run = new_run(slot);
    report = migrate::report_json(migration.value().report);
  }
  slot.settings = entry.settings;
  slot.entry = file_entry;
  slot.current = entry.entry;
  job.engine_row = engine_row(slot);
  return report;
}

}  // namespace bv::serve
