// bv-migrate: carries the learning of a snapshot over to a new configuration.
//
// The new snapshot goes to standard output (or to the file of -o) only once
// the whole migration has succeeded and an engine of the new configuration
// has restored it; the report of what was kept, added and dropped goes to
// standard error.

#include <CLI/CLI.hpp>
#include <bv_migrate/migrate.h>
#include <bv_migrate/options.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
#include "output_set.h"
#include "text_files.h"

namespace {

// A usage error has its own status, kExitUsage from the shared command-line code. kExitRefused
// covers the rest: files, a refused migration and internal faults.
constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;

constexpr const char* kDescription =
    "Writes a snapshot that an engine of NEW_CONFIG restores, carrying over what OLD_SNAPSHOT learned.\n"
    "\n"
    "OLD_SNAPSHOT is a snapshot document (as bv-run --save writes it); NEW_CONFIG a configuration\n"
    "document. Either may be \"-\" for standard input, not both. A (role, context, action) that both\n"
    "configurations have keeps its score and samples; new cells start unobserved; cells that are gone\n"
    "are dropped. The parameters come from NEW_CONFIG; the encounter counter and the next decision id\n"
    "carry over; so does the generator state, unless the seed changed or --reseed is given, when it\n"
    "starts from the new seed as a new engine does. A renamed role, context or action is a drop and an\n"
    "add unless --rename names it: then its cells keep their learning under the new name. Every name\n"
    "left of '=' is the old snapshot's, the ROLE of an action too.\n"
    "\n"
    "--initial-score starts the added cells at VALUE, or with \"mean\" at the mean score of the carried\n"
    "actions of the same role and context. A cell that starts at a score other than 0 carries one\n"
    "pseudo-sample, and the next decision id is raised by their number; a snapshot with too few\n"
    "encounters behind it (a fresh one) has no room for them, and the migration is refused.\n"
    "\n"
    "The new snapshot is written, followed by a line feed, to standard output (or to FILE of -o, \"-\"\n"
    "for standard output) only after the whole migration succeeded; nothing is written otherwise. The\n"
    "files of -o and --report are checked before the migration starts, and written to temporary files\n"
    "that are renamed into place together: both appear, or neither.\n";

// This text repeats the values of the constants above and of kExitUsage, so they have to change
// together.
constexpr const char* kExitStatuses =
    "\nExit status: 0 when the new snapshot was written; 1 when a file cannot be read or written, or the\n"
    "snapshot, the configuration, a rename or the initial score is refused (the reason on standard\n"
    "error); 2 on a usage error, the same file given to --output and --report included.\n";

// CLI11 writes the parsed values straight into these fields, so the record must stay alive until
// parsing is done. An option that is not given leaves its default here.
struct Arguments {
  std::string old_snapshot;
  std::string new_config;
  // The default goes through the same output set as a path given with -o, so standard output needs
  // no branch of its own in run.
  std::string output = "-";
  // Empty means that no JSON report was asked for, which run has to tell apart from a report that
  // was refused.
  std::optional<std::string> report;
  bool reseed = false;
  std::vector<std::string> renames;
  std::optional<std::string> initial_score;  // none: added cells start unobserved
  bool quiet = false;
};

// The message is passed as an argument and not as the format, so a percent sign in a file name or
// a reason is printed as it is.
void complain(const std::string& message) { std::fprintf(stderr, "bv-migrate: %s\n", message.c_str()); }

// The human report on standard error, each line under the command's name.
void tell(const std::string& report) {
  // Splitting the text gives every line the prefix, blank ones too; a line feed at the very end
  // adds no extra line.
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) complain(line);
}

// The options record of the arguments; a text that does not parse is a usage error.
bv::Result<bv::migrate::Options> options_of(const Arguments& arguments) {
  bv::migrate::Options options;
  options.reseed = arguments.reseed;
  // Only the form of each rename is judged here, in command-line order, and the first bad one ends
  // the loop. A rename that parses but does not suit the snapshot is refused later by migrate,
  // with status 1 instead of 2.
  for (const std::string& text : arguments.renames) {
    bv::Result<bv::migrate::Rename> rename = bv::migrate::parse_rename(text);
    if (!rename.ok()) return std::move(rename).error();
    options.renames.push_back(std::move(rename).value());
  }
  // Without the option, the field keeps the default that bv::migrate::Options gives it.
  if (arguments.initial_score) {
    bv::Result<bv::migrate::InitialScore> score = bv::migrate::parse_initial_score(*arguments.initial_score);
    if (!score.ok()) return std::move(score).error();
    options.initial_score = score.value();
  }
  return options;
}

// Claims the outputs, reads both inputs, migrates, and writes only then. Each failure returns
// before outputs.write or from it, so the report on standard error is never shown for a snapshot
// that was not written.
int run(const Arguments& arguments, const bv::migrate::Options& options) {
  bv::tools::OutputSet outputs;
  bv::tools::OutputRefusal refused;
  const std::optional<std::size_t> snapshot_output = outputs.add("--output", arguments.output, refused);
  std::optional<std::size_t> report_output;
  // The report is added only after the snapshot's output was accepted; otherwise a second call
  // could replace the refusal that is about to be printed.
  if (snapshot_output && arguments.report) report_output = outputs.add("--report", *arguments.report, refused);
  // An empty report_output is a failure only when --report was given. With no --report both
  // optionals are empty and the run goes on.
  if (!snapshot_output || (arguments.report && !report_output)) {
    complain(refused.message);
    return refused.usage ? bv::tools::kExitUsage : kExitRefused;
  }
  std::string error;
  std::string snapshot;
  std::string config;
  // The second text is not read when the first fails, so error still describes the file that
  // stopped the run.
  if (!bv::tools::read_text(arguments.old_snapshot, snapshot, error) ||
      !bv::tools::read_text(arguments.new_config, config, error)) {
    complain(error);
    return kExitRefused;
  }
  // Works on the two texts alone; the claimed outputs have no text yet, and a refusal here returns
  // without calling write.
  bv::Result<bv::migrate::Migration> migration = bv::migrate::migrate(snapshot, config, options);
  if (!migration.ok()) {
    complain(migration.error().message);
    return kExitRefused;
  }
  // The texts are handed over together, each with a closing line feed, and a single write below
  // puts them in place.
  outputs.set_text(*snapshot_output, migration.value().snapshot + '\n');
  if (report_output) outputs.set_text(*report_output, bv::migrate::report_json(migration.value().report) + '\n');
  if (!outputs.write(error)) {
    complain(error);
    return kExitRefused;
  }
  // --quiet holds back this report only; the reasons for a failure go through complain and are
  // still printed.
  if (!arguments.quiet) tell(bv::migrate::report_text(migration.value().report));
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(kDescription, "bv-migrate");
  app.footer(kExitStatuses);
  bv::tools::prepare_command(app);
  Arguments arguments;
  app.add_option("OLD_SNAPSHOT", arguments.old_snapshot, "the snapshot to migrate, or - for standard input")
      ->required()
      ->type_name("FILE")->check(bv::tools::file_name());
  app.add_option("NEW_CONFIG", arguments.new_config, "the new configuration, or - for standard input")
      ->required()
      ->type_name("FILE")->check(bv::tools::file_name());
  app.add_flag("--reseed", arguments.reseed, "start the generator from the seed even when it is unchanged");
  // Each --rename takes one value, so in `--rename role:a=b old.json new.json` the two files
  // remain OLD_SNAPSHOT and NEW_CONFIG rather than being read as further renames.
  app.add_option("--rename", arguments.renames,
                 "carry a renamed name's learning over: role:OLD=NEW, context:OLD=NEW or action:ROLE/OLD=NEW "
                 "(ROLE as the old snapshot names it); repeatable")
      ->type_name("RENAME")
      ->allow_extra_args(false);
  app.add_option("--initial-score", arguments.initial_score,
                 "start added cells at VALUE (a number in [-1,1]) or at the mean of their role and context's "
                 "carried actions (mean); one pseudo-sample each where the score is not 0")
      ->type_name("VALUE|mean");
  app.add_option("-o,--output", arguments.output, "write the new snapshot to FILE instead of standard output")
      ->type_name("FILE")
      ->check(bv::tools::file_name());
  app.add_option("--report", arguments.report, "also write the report as JSON to FILE")
      ->type_name("FILE")
      ->check(bv::tools::file_name());
  app.add_flag("-q,--quiet", arguments.quiet, "no report on standard error");
  // The rule concerns two arguments at once, so it waits until parsing has filled both. The first
  // read of standard input would leave nothing for the second.
  app.final_callback([&arguments] {
    if (arguments.old_snapshot == "-" && arguments.new_config == "-")
      throw CLI::ValidationError("OLD_SNAPSHOT and NEW_CONFIG cannot both be standard input");
  });
  // A returned status ends the command before any file named on the command line is read as an
  // input or claimed as an output.
  if (const std::optional<int> status = bv::tools::parse_command(app, argc, argv)) return *status;
  bv::Result<bv::migrate::Options> options = options_of(arguments);
  // Option texts are parsed before run is entered, so a malformed one ends as a usage error while
  // the files are still untouched.
  if (!options.ok()) {
    complain(options.error().message);
    return bv::tools::kExitUsage;
  }
  try {
    return run(arguments, options.value());
  } catch (const std::exception& fault) {
    // A fault shares the status of a refusal; the words "internal fault" in the message are what
    // tells the two apart.
    complain(std::string("internal fault: ") + fault.what());
    return kExitRefused;
  }
}
