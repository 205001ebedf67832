// bv-run: drives one bv engine from the command line.
//
// The engine is created from a configuration file and answers requests read
// one per line; every response goes to standard output on a line of its own.
// Only the C interface of libbv is used, exactly as any other host would.

#include <bv.h>

#include "decision_log.h"
#include "error_message.h"
#include "line_reader.h"
#include "restore_hint.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using bv_run::DecisionLog;
using bv_run::error_message;
using bv_run::LineReader;
using bv_run::restore_hint;

// These values are the process exit status that main() returns. Scripts can tell a bad command
// line (2) from a run that stopped or failed (1), so keep the numbers in step with help_text.
constexpr int exit_ok = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

// Response::ok() and Response::data() compare and cut by these exact bytes, without parsing JSON.
// An envelope with a space after a colon, or with "ok" written before "data", would not count as a
// success.
constexpr std::string_view success_prefix = R"({"data":)";
constexpr std::string_view success_suffix = R"(,"ok":true})";
// The engine's refusal of another configuration's snapshot, which gets a hint.
constexpr std::string_view kConfigMismatch = "snapshot configuration does not match engine";

constexpr const char* usage_line =
    "Usage: bv-run [--restore FILE] [--save FILE] [--log FILE [--log-cells]] CONFIG.json [REQUESTS]\n";

constexpr const char* help_text =
    "\n"
    "Creates a bv engine from the configuration document in CONFIG.json and\n"
    "answers requests read one JSON document per line from REQUESTS, or from\n"
    "standard input when REQUESTS is missing or \"-\". Each response is written\n"
    "to standard output on a line of its own, in the order of the requests.\n"
    "\n"
    "Lines that are empty or hold only spaces, tabs and carriage returns are\n"
    "skipped and get no response. Every other line is passed to the engine as\n"
    "it is, without its line feed; a request the engine refuses is answered\n"
    "with its error response and still counts as answered. A line holding a\n"
    "NUL byte cannot be passed to the engine: bv-run stops at it.\n"
    "\n"
    "Options:\n"
    "  --restore FILE  before the first request, load the snapshot document in\n"
    "                  FILE (as written by --save) into the new engine\n"
    "  --save FILE     after the last request, write the engine's snapshot\n"
    "                  document to FILE, followed by a line feed; this needs a\n"
    "                  clean encounter boundary (every encounter committed)\n"
    "  --log FILE      append a decision log to FILE: a header line with the\n"
    "                  configuration, then each request that reached the\n"
    "                  engine with what it answered (docs/decision-log.md);\n"
    "                  lines reach the file at least every 256 lines or 100 ms,\n"
    "                  at every commit and at the end. Needs libbv_tools\n"
    "  --log-cells     keep every response whole in the log, the cells of\n"
    "                  commits and inspections included\n"
    "  -h, --help      print this help and exit\n"
    "\n"
    "Exit status: 0 when every request line was answered (and the snapshot\n"
    "saved); 1 when a file cannot be read or written (the log included), the\n"
    "configuration or the snapshot is refused, saving fails or a line holds a\n"
    "NUL byte; 2 on a usage error.\n";

void complain(const std::string& message) { std::fprintf(stderr, "bv-run: %s\n", message.c_str()); }

// Each option that takes a file has a flag beside its path. parse_arguments() sets the flag once a
// value has been accepted, and the rest of the program tests the flag rather than the path.
struct Options {
  std::string config_path;
  std::string requests_path;  // empty or "-": standard input
  std::string restore_path;
  std::string save_path;
  std::string log_path;
  bool restore = false;
  bool save = false;
  bool log = false;
  bool log_cells = false;
};

// Owns a response string of the engine until it leaves scope.
class Response {
 public:
  explicit Response(char* text) : text_(text) {}
  ~Response() { bv_string_free(text_); }
  // Copying is deleted because two objects holding the same pointer would both pass it to
  // bv_string_free().
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;

  // The view points into the engine's string, so it must not be used after this Response is gone.
  // It covers the whole C string, which means its data() pointer is also NUL-terminated; record()
  // relies on that.
  [[nodiscard]] std::string_view text() const { return text_; }

  [[nodiscard]] bool ok() const {
    const std::string_view t = text();
    return t.size() >= success_prefix.size() + success_suffix.size() && t.starts_with(success_prefix) &&
           t.ends_with(success_suffix);
  }

  // The document under "data" of a success envelope.
  [[nodiscard]] std::string_view data() const {
    // Call this only after ok() has returned true, since a shorter text would make the subtraction
    // wrap around. For {"data":{"a":1},"ok":true} the text has 26 characters, the prefix 8 and the
    // suffix 11, so the result is the 7 characters from index 8: {"a":1}.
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
  // The text crosses a C interface that takes a NUL-terminated string, so anything behind an
  // embedded NUL would be lost; callers rule that out first. The Response is built directly in the
  // caller's variable, which is why returning it works although copying is deleted.
  [[nodiscard]] Response request(const std::string& text) const {
    return Response(bv_engine_request(handle_, text.c_str()));
  }

 private:
  BvEngine* handle_;
};

std::string system_error(int error) { return error != 0 ? std::strerror(error) : "read error"; }

// Reads a whole file. On failure `error` names the file and the cause.
bool read_file(const std::string& path, std::string& out, std::string& error) {
  // Cleared so that a value left by an earlier call is not reported as the cause; system_error()
  // has a fallback text for 0.
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot read " + path + ": " + system_error(errno);
    return false;
  }
  out.clear();
  char chunk[65536];
  std::size_t got = 0;
  // fread() returns 0 both at the end of the file and on an error, so the loop alone cannot tell
  // them apart; ferror() below does.
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    out.append(chunk, got);
  }
  // Both the error number and the stream's error flag are taken before fclose(), which may change
  // the first and ends the life of the second.
  const int read_errno = errno;
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    error = "cannot read " + path + ": " + system_error(read_errno);
    return false;
  }
  // The configuration and the snapshot are both handed on as C strings, which would end at the
  // first NUL and silently drop the rest.
  if (out.find('\0') != std::string::npos) {
    error = path + ": contains a NUL byte";
    return false;
  }
  return true;
}

// An empty line counts as blank too, because the search then finds nothing. The carriage return is
// in the set so that an empty line of a file with CRLF endings is skipped. A NUL is not in it, so
// a line holding one still reaches the check in answer().
bool is_blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

bool write_file(const std::string& path, std::string_view text, std::string& error) {
  errno = 0;
  // Opening in this mode empties an existing file at once; answer() gets here only after the
  // engine has returned a successful snapshot.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot write " + path + ": " + system_error(errno);
    return false;
  }
  // The line feed is tried only when the whole text was accepted. Success here may mean no more
  // than that the bytes are in the stream's buffer, so the result of fclose() counts as well.
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fputc('\n', file) != EOF;
  int write_errno = errno;
  const bool closed = std::fclose(file) == 0;
  // The first failure is the one reported: the error number of fclose() is used only when the
  // writes before it succeeded.
  if (written && !closed) {
    write_errno = errno;
  }
  if (!written || !closed) {
    error = "cannot write " + path + ": " + system_error(write_errno);
    return false;
  }
  return true;
}

enum class Parse { run, help, usage_error };

Parse parse_arguments(int argc, char** argv, Options& options) {
  std::vector<std::string> positional;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // A lone "-" is a positional argument, meaning standard input for the requests. After "--"
    // everything is positional, so a configuration file whose name starts with a dash can still be
    // given.
    if (options_done || argument == "-" || !argument.starts_with("-")) {
      positional.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_done = true;
      continue;
    }
    if (argument == "-h" || argument == "--help") {
      // Help wins over whatever follows it and over the checks after the loop, but an error in an
      // earlier argument has already ended the parse.
      return Parse::help;
    }
    if (argument == "--log-cells") {
      options.log_cells = true;
      continue;
    }
    bool* given = nullptr;
    std::string* value = nullptr;
    std::string name = argument;
    // Both "--save FILE" and "--save=FILE" are accepted. The split is at the first equals sign, so
    // "--save=a=b.json" gives the name "--save" and the value "a=b.json".
    const std::size_t equals = argument.find('=');
    if (equals != std::string::npos) {
      name = argument.substr(0, equals);
    }
    if (name == "--restore") {
      given = &options.restore;
      value = &options.restore_path;
    } else if (name == "--save") {
      given = &options.save;
      value = &options.save_path;
    } else if (name == "--log") {
      given = &options.log;
      value = &options.log_path;
    } else {
      complain("unknown option " + argument);
      return Parse::usage_error;
    }
    if (*given) {
      complain(name + " given twice");
      return Parse::usage_error;
    }
    // In the separate form the next argument is taken as it stands, even if it starts with a dash,
    // and the loop index moves past it.
    if (equals != std::string::npos) {
      *value = argument.substr(equals + 1);
    } else if (i + 1 < argc) {
      *value = argv[++i];
    } else {
      complain(name + " needs a file name");
      return Parse::usage_error;
    }
    if (value->empty()) {
      complain(name + " needs a file name");
      return Parse::usage_error;
    }
    *given = true;
  }
  // Tested after the loop so that the two options may come in either order.
  if (options.log_cells && !options.log) {
    complain("--log-cells needs --log");
    return Parse::usage_error;
  }
  if (positional.empty() || positional.size() > 2) {
    complain(positional.empty() ? "missing configuration file" : "too many arguments");
    return Parse::usage_error;
  }
  options.config_path = positional[0];
  if (positional.size() == 2) {
    options.requests_path = positional[1];
  }
  return Parse::run;
}

// Records one call in the log; on a failed write says so and returns false.
bool record(DecisionLog& log, const std::string& request, const Response& response) {
  std::string error;
  // answer() calls this whether or not --log was given, so a DecisionLog that was never opened has
  // to accept the call and return true.
  if (log.record(request.c_str(), response.text().data(), error)) {
    return true;
  }
  // Pushes out the responses still buffered, so that they are not held back behind the message on
  // standard error.
  std::fflush(stdout);
  complain(error);
  return false;
}

// Restores the snapshot, answers every request line and saves the snapshot,
// as the options ask; every request goes to the log too.
int answer(const Options& options, const Engine& engine, DecisionLog& log, std::FILE* requests,
           const std::string& snapshot, const std::string& config) {
  const bool from_stdin = requests == stdin;
  const std::string requests_name = from_stdin ? "standard input" : options.requests_path;
  if (options.restore) {
    // The snapshot is spliced in as text and not parsed here: a file holding {"v":1} gives
    // {"op":"restore","snapshot":{"v":1}}. The line feed that --save puts at the end of the file
    // is harmless, as JSON allows white space there.
    const std::string request = R"({"op":"restore","snapshot":)" + snapshot + "}";
    const Response restored = engine.request(request);
    // Recorded before the outcome is examined, so a refused restore appears in the log as well.
    if (!record(log, request, restored)) {
      return exit_failure;
    }
    if (!restored.ok()) {
      std::string message = error_message(restored.text());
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
    // Blank lines are counted too, so the number in a message is the line's position in the input,
    // starting at 1.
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
    const std::string_view text = response.text();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    // A program that waits for each answer before sending its next request would hang if the
    // response stayed in the buffer. Requests from a file have no such partner, so there the
    // buffering is kept.
    if (from_stdin) {
      std::fflush(stdout);
    }
    if (!record(log, line, response)) {
      return exit_failure;
    }
  }
  // next() returns false at the end of the input and on a read error alike; only error() separates
  // the two.
  if (reader.error() != 0) {
    std::fflush(stdout);
    complain("cannot read " + requests_name + ": " + system_error(reader.error()));
    return exit_failure;
  }
  // The writes in the loop are not checked one by one; ferror() picks up an earlier failure here.
  // This comes before the snapshot, so none is saved when the responses could not be delivered.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    complain("cannot write responses: " + system_error(errno));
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
    std::string error;
    if (!write_file(options.save_path, saved.data(), error)) {
      complain(error);
      return exit_failure;
    }
  }
  return exit_ok;
}

int run(const Options& options) {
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
  // Declared right after the file is opened, so every later return closes it. Standard input is
  // left open because this function did not open it.
  struct Closer {
    std::FILE* file;
    ~Closer() {
      if (file != stdin) {
        std::fclose(file);
      }
    }
  } closer{requests};

  std::string snapshot;
  if (options.restore && !read_file(options.restore_path, snapshot, error)) {
    complain(error);
    return exit_failure;
  }

  const Engine engine(bv_engine_new(config.c_str()));
  if (!engine) {
    const char* message = bv_last_error();
    complain(options.config_path + ": " + (message != nullptr ? message : "engine creation failed"));
    return exit_failure;
  }

  // The log begins with the engine: a configuration refused above writes none.
  DecisionLog log;
  // Opened after the engine exists and before the first request, so that answer() can record the
  // restore as well.
  if (options.log && !log.open(options.log_path, config, options.log_cells, error)) {
    complain(error);
    return exit_failure;
  }
  int status = answer(options, engine, log, requests, snapshot, config);
  // Closed on every path out of answer(), failures included. A log that cannot be finished turns
  // an otherwise successful run into exit status 1.
  if (!log.close(error)) {
    complain(error);
    status = exit_failure;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  switch (parse_arguments(argc, argv, options)) {
    case Parse::help:
      std::fputs(usage_line, stdout);
      std::fputs(help_text, stdout);
      // The flush makes a failed write of the help text, to a full disk for instance, show in the
      // exit status.
      return std::fflush(stdout) == 0 ? exit_ok : exit_failure;
    case Parse::usage_error:
      std::fputs(usage_line, stderr);
      std::fputs("Try 'bv-run --help' for more information.\n", stderr);
      return exit_usage;
    case Parse::run: break;
  }
  return run(options);
}
