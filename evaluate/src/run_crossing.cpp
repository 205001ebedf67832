/*
 * Carries a candidate's learning from one configuration to another: the snapshot's text is
 * migrated, read back and loaded into a new engine, which then replaces the old one. Errors are
 * returned before anything of the caller's is replaced.
 */
#include "run_crossing.h"

#include "bv_migrate/migrate.h"

namespace bv::evaluate {

namespace {

// The engine's learning carried over to `target` by the migrator: the
// snapshot migrated, a new engine of `target` restoring it.
Status migrate_engine(std::string_view snapshot, Engine& engine, const Config& target,
                      const bv::migrate::Options& options) {
  Result<bv::migrate::Migration> migrated = bv::migrate::migrate(snapshot, config_text(target), options);
  if (!migrated.ok()) return Error{"cannot migrate the candidate: " + migrated.error().message};
  Result<Engine> created = Engine::create(target);
  if (!created.ok()) return created.error();
  std::string strings;
  Result<Snapshot> read = read_snapshot(migrated.value().snapshot, strings);
  if (!read.ok()) return read.error();
  BV_TRY(created.value().load(std::move(read).value()));
  // Comes last, so a failed step leaves the caller's engine as it was.
  engine = std::move(created).value();
  return {};
}

}  // namespace

Config candidate_in_run(const Config& run, const Config& candidate, bool follows_log) {
  Config out = run;
  out.seed = candidate.seed;
  if (!follows_log)
    for (const ParameterField& field : kParameterFields) out.*field.member = candidate.*field.member;
  return out;
}

Status start_candidate(const DecisionLog& log, Engine& engine, const Config& candidate) {
  // Without a snapshot to start from, the fresh engine stays as it is.
  if (log.runs.empty() || log.runs.front().start_snapshot.empty()) return {};
  return migrate_engine(log.runs.front().start_snapshot, engine, candidate, bv::migrate::Options{});
}

Status cross_into_run(const Run& run, Engine& engine, Config& candidate, bool follows_log) {
  if (run.start != RunStart::changed) return {};
  Config target = candidate_in_run(run.config, candidate, follows_log);
  Result<Snapshot> taken = engine.snapshot();
  if (!taken.ok()) return taken.error();
  BV_TRY(migrate_engine(snapshot_text(taken.value()), engine, target, run.options));
  // Updated only after the engine has moved, so that the two keep matching when the migration
  // fails.
  candidate = std::move(target);
  return {};
}

}  // namespace bv::evaluate
