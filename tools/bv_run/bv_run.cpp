// bv-run: drives one bv engine from the command line.
//
// The engine is created from a configuration file and answers requests read
// one per line; every response goes to standard output on a line of its own.
// Only the C interface of libbv is used, exactly as any other host would;
// the command line and the snapshot's file are handled as in every command.

#include <bv.h>

#include <CLI/CLI.hpp>

#include "command_line.h"
#include "decision_log.h"
#include "error_message.h"
#include "line_reader.h"
#include "restore_hint.h"
#include "output_set.h"
#include "text_files.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using bv_run::DecisionLog;
using bv_run::LoggedMigration;
using bv_run::error_message;
using bv_run::LineReader;
using bv_run::restore_hint;

constexpr int exit_ok = 0;
constexpr int exit_failure = 1;
// Shared with the other command line tools. run() also returns it when the output paths of --save
// and --log are refused as a usage error.
constexpr int exit_usage = bv::tools::kExitUsage;

// The success envelope is recognised by these exact bytes at both ends and never parsed, so a
// change in the engine's spacing or key order would make ok() return false for every response.
constexpr std::string_view success_prefix = R"({"data":)";
constexpr std::string_view success_suffix = R"(,"ok":true})";
// The engine's refusal of another configuration's snapshot, which gets a hint.
constexpr std::string_view kConfigMismatch = "snapshot configuration does not match engine";

constexpr const char* description =
    "Creates a bv engine from the configuration document in CONFIG and answers requests read one JSON\n"
    "document per line from REQUESTS, or from standard input when REQUESTS is missing or \"-\". Each\n"
    "response is written to standard output on a line of its own, in the order of the requests.\n"
    "\n"
    "Lines that are empty or hold only spaces, tabs and carriage returns are skipped and get no\n"
    "response. Every other line is passed to the engine as it is, without its line feed; a request the\n"
    "engine refuses is answered with its error response and still counts as answered. A line holding a\n"
    "NUL byte cannot be passed to the engine: bv-run stops at it.\n"
    "\n"
    "CONFIG and FILE of --restore may be \"-\" for standard input when the requests come from a file,\n"
    "and FILE of --save \"-\" for standard output, after the responses. The file of --save is checked\n"
    "before the first request, and written to a temporary file beside it that replaces it only once it\n"
    "is complete.\n";

constexpr const char* exit_statuses =
    "\nThe decision log of --log (docs/decision-log.md) holds a header line with the configuration, then\n"
    "each request that reached the engine with what it answered; lines reach the file at least every\n"
    "256 lines or 100 ms, at every commit and at the end. It needs libbv_tools. When the snapshot of\n"
    "--restore was made by bv-migrate for a new configuration, --log-migration and\n"
    "--log-migration-options record that migration right after the header, so that bv-evaluate\n"
    "migrates its candidates the same way; options the migrate tool refuses, or a report that is not\n"
    "one JSON object, stop bv-run before the log is opened.\n"
    "\n"
    "Exit status: 0 when every request line was answered (and the snapshot saved); 1 when a file cannot\n"
    "be read or written (the log and standard output included), the configuration, the snapshot or\n"
    "the logged migration is refused, saving fails or a line holds a NUL byte; 2 on a usage error.\n";

void complain(const std::string& message) { std::fprintf(stderr, "bv-run: %s\n", message.c_str()); }

// CLI11 writes the paths and log_cells directly into this struct while parsing. The other flags
// are filled in afterwards by parse_arguments() from the option counts.
struct Options {
  std::string config_path;
  std::string requests_path;  // empty or "-": standard input
  std::string restore_path;
  std::string save_path;
  std::string log_path;
  std::string migration_report_path;  // --log-migration
  std::string migration_options;      // --log-migration-options
  bool restore = false;
  bool save = false;
  bool log = false;
  bool log_cells = false;
  bool log_migration = false;
};

// Owns a response string of the engine until it leaves scope.
class Response {
 public:
  explicit Response(char* text) : text_(text) {}
  ~Response() { bv_string_free(text_); }
  // The destructor frees the string, so a copy would lead to a second bv_string_free() on the same
  // pointer.
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;

  // Valid only as long as this Response lives. The view ends at the string's terminating NUL,
  // which lets record() pass data() on as a C string.
  [[nodiscard]] std::string_view text() const { return text_; }

  [[nodiscard]] bool ok() const {
    const std::string_view t = text();
    // The length test guarantees that the subtraction in data() cannot go below zero for a text
    // accepted here.
    return t.size() >= success_prefix.size() + success_suffix.size() && t.starts_with(success_prefix) &&
           t.ends_with(success_suffix);
  }

  // The document under "data" of a success envelope.
  [[nodiscard]] std::string_view data() const {
    // Requires ok(). With a text of 26 characters, such as {"data":{"a":1},"ok":true}, 8 are cut
    // from the front and 11 from the back, leaving the 7 of {"a":1}.
    const std::string_view t = text();
    return t.substr(success_prefix.size(), t.size() - success_prefix.size() - success_suffix.size());
  }

 private:
  char* text_;
};

// Owns an engine handle until it leaves scope.
class Engine {
 public:
  explicit Engine(BvEngine* handle) : handle_(handle) {}
  ~Engine() { bv_engine_free(handle_); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  [[nodiscard]] explicit operator bool() const { return handle_ != nullptr; }
  // Only the text up to the first NUL reaches the engine. read_file() and the loop in answer()
  // therefore refuse input that contains one.
  [[nodiscard]] Response request(const std::string& text) const {
    return Response(bv_engine_request(handle_, text.c_str()));
  }

 private:
  BvEngine* handle_;
};

std::string system_error(int error) { return error != 0 ? std::strerror(error) : "read error"; }

// Reads a whole file, or standard input for "-"; the engine takes no NUL byte.
bool read_file(const std::string& path, std::string& out, std::string& error) {
  if (!bv::tools::read_text(path, out, error)) return false;
  // Checked for the configuration, the snapshot and the migration report alike, since all three
  // come through here.
  if (out.find('\0') == std::string::npos) return true;
  error = (path == "-" ? "standard input" : path) + ": contains a NUL byte";
  return false;
}

// True for an empty line as well, because there is no character to find. A line holding just a NUL
// is not blank and goes on to the NUL check.
bool is_blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// The arguments, or the status to exit with.
std::optional<int> parse_arguments(int argc, char** argv, Options& options) {
  CLI::App app(description, "bv-run");
  app.footer(exit_statuses);
  bv::tools::prepare_command(app);
  app.add_option("CONFIG", options.config_path, "the configuration document, or - for standard input")
      ->required()
      ->type_name("FILE")->check(bv::tools::file_name());
  app.add_option("REQUESTS", options.requests_path, "the requests, one per line (standard input when missing)")
      ->type_name("FILE")->check(bv::tools::file_name());
  auto* restore = app.add_option("--restore", options.restore_path,
                                 "before the first request, load the snapshot document in FILE (as --save writes it)")
                      ->type_name("FILE")
                      ->check(bv::tools::file_name());
  auto* save = app.add_option("--save", options.save_path,
                              "after the last request, write the engine's snapshot document to FILE, followed by a "
                              "line feed; this needs a clean encounter boundary (every encounter committed)")
                   ->type_name("FILE")
                   ->check(bv::tools::file_name());
  auto* log = app.add_option("--log", options.log_path, "append a decision log to FILE")
                  ->type_name("FILE")
                  ->check(bv::tools::file_name());
  // The dependency on --log is enforced by the parser, so the order of the two on the command line
  // does not matter.
  app.add_flag("--log-cells", options.log_cells,
               "keep every response whole in the log, the cells of commits and inspections included")
      ->needs(log);
  // A migration is logged only together with the restore it explains, hence the dependency on both
  // --log and --restore.
  auto* migration = app.add_option("--log-migration", options.migration_report_path,
                                   "log the migration that made the snapshot of --restore: FILE is the report "
                                   "bv-migrate wrote with --report")
                        ->type_name("FILE")
                        ->check(bv::tools::file_name())
                        ->needs(log)
                        ->needs(restore);
  auto* migration_options =
      app.add_option("--log-migration-options", options.migration_options,
                     "the options that migration was given, as the options object of a migrate request: "
                     "{\"initial_score\":\"mean\",\"renames\":[\"context:night=late\"],\"reseed\":false}, "
                     "{} for none")
          ->type_name("JSON")
          ->needs(migration);
  // Completes the pair: the options already need the report, and now the report needs the options.
  // This can only be stated once both exist. A migration made without options still has to be
  // given as {}.
  migration->needs(migration_options);
  // Runs as part of the parse, when all values are in place, so a ValidationError thrown here is
  // reported like any other command line error.
  app.final_callback([&] {
    // The same test as in run(), which decides what is really opened; the two have to agree or the
    // count below would be wrong.
    const bool requests_in = options.requests_path.empty() || options.requests_path == "-";
    // Standard input can be read to its end just once, so its users are counted. "bv-run -" gives
    // 2, one for CONFIG and one for the missing REQUESTS, and is refused; "bv-run -
    // requests.jsonl" gives 1 and passes.
    const int stdin_readers = (requests_in ? 1 : 0) + (options.config_path == "-" ? 1 : 0) +
                              (restore->count() > 0 && options.restore_path == "-" ? 1 : 0) +
                              (migration->count() > 0 && options.migration_report_path == "-" ? 1 : 0);
    if (stdin_readers > 1)
      throw CLI::ValidationError("only one of CONFIG, REQUESTS, --restore and --log-migration can be standard input");
    if (log->count() > 0 && options.log_path == "-")
      throw CLI::ValidationError("--log needs a file: standard output carries the responses");
  });
  // A status means the program is to end now with that value; an empty result lets the run go on.
  if (auto status = bv::tools::parse_command(app, argc, argv)) return status;
  // Presence is taken from the count of each option, so later code need not read a meaning into an
  // empty path.
  options.restore = restore->count() > 0;
  options.save = save->count() > 0;
  options.log = log->count() > 0;
  options.log_migration = migration->count() > 0;
  return std::nullopt;
}

// Records one call in the log; on a failed write says so and returns false.
bool record(DecisionLog& log, const std::string& request, const Response& response) {
  std::string error;
  // Called for every engine request even without --log, so an unopened DecisionLog must answer
  // true for the run to continue.
  if (log.record(request.c_str(), response.text().data(), error)) {
    return true;
  }
  std::fflush(stdout);
  complain(error);
  return false;
}

// Writes one response on a line of its own; once standard output fails,
// says so with the system's reason and returns false.
bool respond(std::string_view text, bool flush) {
  errno = 0;
  // Each step is tried only if the one before succeeded, so a cut-off response gets no line feed.
  // Without the flush a failure may stay hidden in the buffer until a later call or the final
  // flush in answer().
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                       std::fputc('\n', stdout) != EOF && (!flush || std::fflush(stdout) == 0);
  if (written) return true;
  complain("cannot write responses to standard output: " + system_error(errno));
  return false;
}

// The snapshot output of --save.
struct Save {
  bv::tools::OutputSet outputs;
  // The place of the snapshot within outputs, as returned by add() in run(). It has no meaning
  // unless --save was given.
  std::size_t output = 0;
};

// Restores the snapshot, answers every request line and saves the snapshot,
// as the options ask; every request goes to the log too.
int answer(const Options& options, const Engine& engine, DecisionLog& log, std::FILE* requests,
           const std::string& snapshot, const std::string& config, Save& save) {
  const bool from_stdin = requests == stdin;
  const std::string requests_name = from_stdin ? "standard input" : options.requests_path;
  if (options.restore) {
    // Plain text is joined here, so a snapshot file that is not valid JSON makes an invalid
    // request, and the refusal is left to the engine.
    const std::string request = R"({"op":"restore","snapshot":)" + snapshot + "}";
    const Response restored = engine.request(request);
    if (!record(log, request, restored)) {
      return exit_failure;
    }
    if (!restored.ok()) {
      std::string message = error_message(restored.text());
      // The hint is looked up for this one refusal only, and an empty hint leaves the engine's
      // message as it is. The comparison is with the whole message, so a reworded refusal would
      // lose the hint.
      if (message == kConfigMismatch) {
        const std::string hint = restore_hint(snapshot, config);
        if (!hint.empty()) message += "; " + hint;
      }
      complain("cannot restore " + options.restore_path + ": " + message);
      return exit_failure;
    }
  }

  LineReader reader(requests);
  std::string line;
  unsigned long long line_number = 0;
  while (reader.next(line)) {
    ++line_number;
    if (is_blank(line)) {
      continue;
    }
    if (line.find('\0') != std::string::npos) {
      std::fflush(stdout);
      complain(requests_name + ":" + std::to_string(line_number) + ": request contains a NUL byte");
      return exit_failure;
    }
    const Response response = engine.request(line);
    // Flushed per response when the requests come from standard input, so that a partner in a
    // dialogue sees each answer before it sends more. The response goes out before it is logged,
    // so a failed log write does not withhold it.
    if (!respond(response.text(), from_stdin)) {
      return exit_failure;
    }
    if (!record(log, line, response)) {
      return exit_failure;
    }
  }
  // The loop ends the same way at the end of the input and on a read error, so the reason has to
  // be asked for here.
  if (reader.error() != 0) {
    std::fflush(stdout);
    complain("cannot read " + requests_name + ": " + system_error(reader.error()));
    return exit_failure;
  }
  errno = 0;
  // With requests from a file this is where the last buffered responses go out. It has to come
  // before the snapshot, which may itself go to standard output and belongs after them.
  if (std::fflush(stdout) != 0) {
    complain("cannot write responses to standard output: " + system_error(errno));
    return exit_failure;
  }

  if (options.save) {
    const std::string request = R"({"op":"snapshot"})";
    const Response saved = engine.request(request);
    if (!record(log, request, saved)) {
      return exit_failure;
    }
    if (!saved.ok()) {
      complain("cannot save a snapshot to " + options.save_path + ": " + error_message(saved.text()));
      return exit_failure;
    }
    // The view from data() is copied into a string of its own so that the line feed can be added.
    save.outputs.set_text(save.output, std::string(saved.data()) + '\n');
    std::string error;
    if (!save.outputs.write(error)) {
      complain(error);
      return exit_failure;
    }
  }
  return exit_ok;
}

int run(const Options& options) {
  // The snapshot's file is checked before any request is answered.
  Save save;
  if (options.save) {
    bv::tools::OutputRefusal refused;
    const auto output = save.outputs.add("--save", options.save_path, refused);
    // The first of the two checks to fail fills in refused, and the second is skipped. The log's
    // path is compared as well, because both options name files that this run writes.
    if (!output || (options.log && !save.outputs.keep_apart("--log", options.log_path, refused))) {
      complain(refused.message);
      return refused.usage ? exit_usage : exit_failure;
    }
    save.output = *output;
  }

  std::string error;
  std::string config;
  if (!read_file(options.config_path, config, error)) {
    complain(error);
    return exit_failure;
  }

  const bool from_stdin = options.requests_path.empty() || options.requests_path == "-";
  std::FILE* requests = stdin;
  if (!from_stdin) {
    errno = 0;
    requests = std::fopen(options.requests_path.c_str(), "rb");
    if (requests == nullptr) {
      complain("cannot read " + options.requests_path + ": " + system_error(errno));
      return exit_failure;
    }
  }
  // From here on, every return closes the request file through this object. Standard input is
  // excluded, as it was not opened here.
  struct Closer {
    std::FILE* file;
    ~Closer() {
      if (file != stdin) {
        std::fclose(file);
      }
    }
  } closer{requests};

  std::string snapshot;
  // Read before the engine is created, so an unreadable snapshot ends the run without a log having
  // been opened.
  if (options.restore && !read_file(options.restore_path, snapshot, error)) {
    complain(error);
    return exit_failure;
  }

  LoggedMigration migration;
  if (options.log_migration) {
    migration.options = options.migration_options;
    // The trimming below also covers an all-blank report: nothing is found, npos + 1 wraps to 0
    // and the whole text is erased. For {"a":1} with a line feed, the last character kept is at
    // index 6 and the erase starts at 7.
    if (!read_file(options.migration_report_path, migration.report, error)) {
      complain(error);
      return exit_failure;
    }
    // The report as bv-migrate wrote it, without the line feed that ends the file.
    migration.report.erase(migration.report.find_last_not_of(" \t\r\n") + 1);
  }

  const Engine engine(bv_engine_new(config.c_str()));
  if (!engine) {
    const char* message = bv_last_error();
    complain(options.config_path + ": " + (message != nullptr ? message : "engine creation failed"));
    return exit_failure;
  }

  // The log begins with the engine: a configuration refused above writes none.
  DecisionLog log;
  // A null pointer tells the log that there is no migration to record. The local object outlives
  // the call in either case.
  if (options.log && !log.open(options.log_path, config, options.log_cells,
                               options.log_migration ? &migration : nullptr, error)) {
    complain(error);
    return exit_failure;
  }
  int status = answer(options, engine, log, requests, snapshot, config, save);
  // Runs whatever answer() returned, so the entries recorded before a failure are finished too. A
  // failure to close can only worsen the status, never clear it.
  if (!log.close(error)) {
    complain(error);
    status = exit_failure;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // A value covers both a refused command line and a finished request such as --help; in neither
  // case is the engine touched.
  if (const std::optional<int> status = parse_arguments(argc, argv, options)) {
    return *status;
  }
  return run(options);
}
