/*
 * Condenses the runs of a log into summary entries and renders these as JSON members and as lines
 * of text. summarize_runs has to come first: it fills the runs, the start and the start line,
 * which the three writers only read. To tell what a change of configuration did, it migrates the
 * snapshot of a new engine of the previous configuration to the next one and keeps part of the
 * migrator's report. Both JSON writers begin with a comma, so they can only follow another member
 * of an open object.
 */
#include "report_runs.h"

#include "bv_migrate/migrate.h"

namespace bv::evaluate {

namespace {

// The words are values in the JSON output, so changing one changes the format for its readers. The
// last return only serves a value outside the enumeration.
std::string_view start_word(RunStart start) {
  switch (start) {
    case RunStart::first: return "first";
    case RunStart::continued: return "continued";
    case RunStart::changed: return "changed";
  }
  return "first";
}

std::string_view candidate_start_word(CandidateStart start) {
  switch (start) {
    case CandidateStart::fresh: return "fresh";
    case CandidateStart::snapshot: return "snapshot";
    case CandidateStart::cold: return "cold";
  }
  return "fresh";
}

// What changed from `from` to `to`, as the migrator reports it for an
// engine of `from`: the lines that name identifiers and parameters.
std::vector<std::string> changes(const Config& from, const Config& to, const bv::migrate::Options& options) {
  // A failure in any of the steps up to the migration becomes the only entry of the list, so the
  // summary carries the error message and is still completed.
  Result<Engine> engine = Engine::create(from);
  if (!engine.ok()) return {engine.error().message};
  Result<Snapshot> snapshot = engine.value().snapshot();
  if (!snapshot.ok()) return {snapshot.error().message};
  Result<bv::migrate::Migration> migrated =
      bv::migrate::migrate(snapshot_text(snapshot.value()), config_text(to), options);
  if (!migrated.ok()) return {migrated.error().message};
  const std::string text = bv::migrate::report_text(migrated.value().report);
  std::vector<std::string> out;
  // Takes one line per newline and drops a tail that has none. For "roles: a\nnote: b\n" the first
  // line ends at 8, so the next starts at 9.
  for (std::size_t from_at = 0, end; (end = text.find('\n', from_at)) != std::string::npos; from_at = end + 1) {
    const std::string line = text.substr(from_at, end - from_at);
    // No topic is the beginning of another, so a line is added at most once.
    for (const std::string_view topic : {"roles: ", "contexts: ", "actions of ", "parameters: ", "note: "})
      if (line.starts_with(topic)) out.push_back(line);
  }
  return out;
}

}  // namespace

// The runs are rebuilt from nothing at each call, but `warnings` is only appended to and keeps
// what it held.
void summarize_runs(const DecisionLog& log, LogSummary& summary, std::vector<std::string>& warnings) {
  summary.runs.clear();
  for (std::size_t i = 0; i < log.runs.size(); ++i) {
    const Run& run = log.runs[i];
    RunSummary entry{run.line, run.id, run.start, run.restore_line, run.migration_line, {}, false};
    if (run.start == RunStart::changed) {
      // Compares with the run just before, which relies on the first run of a log not being marked
      // as changed.
      entry.changes = changes(log.runs[i - 1].config, run.config, run.options);
      // One parameter that differs from the previous run's is enough to set the flag; the
      // comparison is exact, without a tolerance.
      for (const ParameterField& field : kParameterFields)
        if (!(run.config.*field.member == log.runs[i - 1].config.*field.member)) entry.logger_parameters = true;
      if (run.migration_line == 0)
        warnings.push_back("line " + std::to_string(run.line) +
                           " of the log: the configuration changes without a migration line; the candidates are "
                           "migrated with none assumed (no renames, no reseed)");
    }
    summary.runs.push_back(std::move(entry));
  }
  summary.start_line = log.runs.empty() ? 0 : log.runs.front().restore_line;
  summary.start = summary.start_line == 0                     ? CandidateStart::fresh
                  : log.runs.front().start_snapshot.empty() ? CandidateStart::cold
                                                             : CandidateStart::snapshot;
}

void append_runs_json(std::string& out, const LogSummary& summary) {
  out += ",\"runs\":[";
  for (std::size_t i = 0; i < summary.runs.size(); ++i) {
    const RunSummary& run = summary.runs[i];
    if (i > 0) out += ',';
    out += '{';
    // The members "changes" and "migration_line" exist only for a changed run, so a reader has to
    // expect them to be absent. They are written apart to keep the keys in byte order.
    if (run.start == RunStart::changed) {
      out += "\"changes\":";
      append_json_strings(out, run.changes);
      out += ',';
    }
    append_json_count(out, "line", run.line);
    if (run.start == RunStart::changed) {
      out += ',';
      append_json_count(out, "migration_line", run.migration_line);
    }
    out += ',';
    append_json_count(out, "restore_line", run.restore_line);
    out += ",\"start\":";
    append_json_string(out, start_word(run.start));
    out += '}';
  }
  out += ']';
}

void append_start_json(std::string& out, const LogSummary& summary) {
  out += ",\"start\":{\"candidates\":";
  append_json_string(out, candidate_start_word(summary.start));
  out += ',';
  append_json_count(out, "line", summary.start_line);
  out += '}';
}

std::string runs_text(const LogSummary& summary) {
  std::string out;
  switch (summary.start) {
    case CandidateStart::fresh: break;
    case CandidateStart::snapshot:
      out += "start: the candidates started from the snapshot restored at line " +
             std::to_string(summary.start_line) + ", migrated to each one's configuration\n";
      break;
    case CandidateStart::cold:
      out += "start: the candidates started cold (--cold), although the log restored a snapshot at line " +
             std::to_string(summary.start_line) + "\n";
      break;
  }
  if (summary.runs.size() <= 1) return out;
  out += "runs: " + std::to_string(summary.runs.size()) + "\n";
  // Starts at the second run, as nothing crosses into the first; i = 1 is shown as run 2.
  for (std::size_t i = 1; i < summary.runs.size(); ++i) {
    const RunSummary& run = summary.runs[i];
    out += "  run " + std::to_string(i + 1) + " at line " + std::to_string(run.line);
    if (run.start == RunStart::continued) {
      out += ": the same configuration; the candidates went on";
      if (run.restore_line != 0)
        out += " (the logger's restore at line " + std::to_string(run.restore_line) + " did not reset them)";
      out += "\n";
      continue;
    }
    out += ": the configuration changed; the candidates migrated with ";
    out += run.migration_line != 0 ? "the options of the migration line " + std::to_string(run.migration_line)
                                   : std::string("no migration line: none assumed (no renames, no reseed)");
    out += "\n";
    for (const std::string& change : run.changes) out += "    " + change + "\n";
    if (run.logger_parameters)
      out += "    the log's configuration takes up the logger's parameters of this run; the other candidates keep "
             "their own\n";
  }
  return out;
}

}  // namespace bv::evaluate
