// The runs of a log as the reader meets them: each header begins one (or,
// in the next file of a rotated log, goes on with the same run), and what
// a run begins with (its migration line, a restore) says how the
// candidates cross into it. The sequence numbers tell whether the lines
// of several writers are interleaved.
#include "log_reader.h"

namespace bv::evaluate {

namespace {

NameIndex index_of(const std::vector<std::string>& names) {
  NameIndex index;
  for (std::uint32_t i = 0; i < names.size(); ++i) index.emplace(names[i], i);
  return index;
}

}  // namespace

std::optional<Failure> LogReader::check_seq(const LogLine& line) {
  if (!line.has_seq) {
    seq_gap_ = true;
    return std::nullopt;
  }
  // Within a run each line's seq is one more than the line before it; a
  // header's (after a restart or a torn line) is higher than every earlier one.
  const bool follows =
      last_seq_ == 0 || (line.header || seq_gap_ ? line.seq > last_seq_ : line.seq == last_seq_ + 1);
  if (!follows)
    return malformed("\"seq\" " + std::to_string(line.seq) + " does not follow " + std::to_string(last_seq_) +
                     " of line " + std::to_string(last_seq_line_) +
                     ": the lines of several writers are interleaved in this log; give each writer a log file of "
                     "its own");
  last_seq_ = line.seq;
  last_seq_line_ = line_;
  seq_gap_ = false;
  return std::nullopt;
}

std::optional<Failure> LogReader::header(const LogLine& line) {
  if (auto failure = check_seq(line)) return failure;
  const std::string where = "the header's configuration: ";
  Result<Config> read = read_config_part(line.config);
  if (!read.ok()) return malformed(where + read.error().message);
  Config config = std::move(read).value();
  if (config.roles.empty() || config.roles.size() > kMaxRoles) return malformed(where + std::string(kRolesMessage));
  if (config.contexts.empty() || config.contexts.size() > kMaxContexts)
    return malformed(where + std::string(kContextsMessage));
  for (const Role& role : config.roles)
    if (role.actions.empty() || role.actions.size() > kMaxActionsPerRole)
      return malformed(where + std::string(kActionsMessage));
  if (version_ != 0 && line.version != version_)
    return malformed("a header of version " + std::to_string(line.version) + " in a log of version " +
                     std::to_string(version_));
  if (line.has_library && log_.library_version.empty()) {
    log_.library_version = line.library_version;
    log_.library_build = line.library_build;
    if (line.library_version != library_version() || line.library_build != build_id())
      log_.warnings.push_back("the log was written by library " + shown(log_.library_version) + " build " +
                              shown(log_.library_build) + "; this evaluator is " + std::string(library_version()) +
                              " build " + std::string(build_id()));
  }
  const std::uint64_t id = line.has_run ? line.run : 0;
  if (version_ == 0) {
    version_ = line.version;
    log_.config = config;
    log_.runs.push_back(Run{});
    log_.runs.back().line = line_;
    log_.runs.back().id = id;
    log_.runs.back().config = std::move(config);
    log_.role_lines.assign(log_.config.roles.size(), 0);
    log_.context_lines.assign(log_.config.contexts.size(), 0);
    for (const Role& role : log_.config.roles) log_.action_lines.emplace_back(role.actions.size(), 0);
    return use_config(log_.runs.back().config);
  }
  // A header whose run id is not its own seq goes on with that run, in the
  // next file of a rotated log.
  if (line.has_run && line.has_seq && line.run != line.seq) {
    const Run& last = log_.runs.back();
    if (line.run != last.id)
      return malformed("the header goes on with run " + std::to_string(line.run) + ", but the run before it is " +
                       std::to_string(last.id));
    if (!same_config(config, last.config))
      return malformed("the header goes on with run " + std::to_string(line.run) + " in another configuration");
    return std::nullopt;
  }
  return next_run(line, std::move(config));
}

std::optional<Failure> LogReader::next_run(const LogLine& line, Config config) {
  // The engine of the run before is gone: its pending decisions with it.
  end_encounter();
  if (auto failure = settle()) return failure;
  const Run& last = log_.runs.back();
  Run run;
  run.line = line_;
  run.id = line.has_run ? line.run : 0;
  run.start = same_config(config, last.config) ? RunStart::continued : RunStart::changed;
  run.config = std::move(config);
  log_.runs.push_back(std::move(run));
  Step step;
  step.kind = StepKind::run;
  step.line = static_cast<std::uint32_t>(line_);
  step.run = static_cast<std::uint32_t>(log_.runs.size() - 1);
  hold(step, true);
  if (auto failure = settle()) return failure;
  if (first_catalogue_) first_catalogue_ = same_config(log_.runs.back().config, log_.config);
  return use_config(log_.runs.back().config);
}

std::optional<Failure> LogReader::use_config(const Config& config) {
  config_ = &config;
  run_calls_ = 0;
  roles_.clear();
  for (std::uint32_t r = 0; r < config.roles.size(); ++r) roles_.emplace(config.roles[r].id, r);
  contexts_ = index_of(config.contexts);
  actions_.clear();
  for (const Role& role : config.roles) actions_.push_back(index_of(role.actions));
  return std::nullopt;
}

std::optional<Failure> LogReader::migration(const LogLine& line) {
  Run& run = log_.runs.back();
  if (run_calls_ != 0 || run.migration_logged)
    return malformed("a migration line stands only right after its run's header");
  Result<bv::migrate::Options> options = bv::migrate::read_options(line.migration_options);
  if (!options.ok()) return malformed("the migration's options: " + options.error().message);
  run.migration_logged = true;
  run.migration_line = line_;
  run.options = options.value();
  run.migration_report = std::string(line.migration_report);
  return std::nullopt;
}

std::optional<Failure> LogReader::restore(const LogLine& line) {
  ++log_.left_out.skipped;
  Run& run = log_.runs.back();
  // A run that begins with a restore: the logger took up a snapshot (at a
  // restart, its own; in the first run, the state it had before the log).
  if (run_calls_ == 1) {
    run.restore_line = line_;
    if (log_.runs.size() == 1) run.start_snapshot = std::string(line.snapshot);
    return std::nullopt;
  }
  ++log_.left_out.restores;
  end_encounter();
  return settle();
}

}  // namespace bv::evaluate
