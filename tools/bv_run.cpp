// bv-run: drives one bv engine from the command line.
//
// The engine is created from a configuration file and answers requests read
// one per line; every response goes to standard output on a line of its own.
// Only the C interface of libbv is used, exactly as any other host would.

#include <bv.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

constexpr std::string_view success_prefix = R"({"data":)";
constexpr std::string_view success_suffix = R"(,"ok":true})";
constexpr std::string_view error_prefix = R"({"error":")";
constexpr std::string_view error_suffix = R"(","ok":false})";

constexpr const char *usage_line = "Usage: bv-run [--restore FILE] [--save FILE] CONFIG.json [REQUESTS]\n";

constexpr const char *help_text =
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
    "  -h, --help      print this help and exit\n"
    "\n"
    "Exit status: 0 when every request line was answered (and the snapshot\n"
    "saved); 1 when a file cannot be read or written, the configuration or\n"
    "the snapshot is refused, saving fails or a line holds a NUL byte; 2 on\n"
    "a usage error.\n";

void complain(const std::string &message) {
  std::fprintf(stderr, "bv-run: %s\n", message.c_str());
}

struct Options {
  std::string config_path;
  std::string requests_path;  // empty or "-": standard input
  std::string restore_path;
  std::string save_path;
  bool restore = false;
  bool save = false;
};

// Owns a response string of the engine until it leaves scope.
class Response {
 public:
  explicit Response(char *text) : text_(text) {}
  ~Response() { bv_string_free(text_); }
  Response(const Response &) = delete;
  Response &operator=(const Response &) = delete;

  [[nodiscard]] std::string_view text() const { return text_; }

  [[nodiscard]] bool ok() const {
    const std::string_view t = text();
    return t.size() >= success_prefix.size() + success_suffix.size() &&
           t.starts_with(success_prefix) && t.ends_with(success_suffix);
  }

  // The document under "data" of a success envelope.
  [[nodiscard]] std::string_view data() const {
    const std::string_view t = text();
    return t.substr(success_prefix.size(), t.size() - success_prefix.size() - success_suffix.size());
  }

 private:
  char *text_;
};

// Owns an engine handle until it leaves scope.
class Engine {
 public:
  explicit Engine(BvEngine *handle) : handle_(handle) {}
  ~Engine() { bv_engine_free(handle_); }
  Engine(const Engine &) = delete;
  Engine &operator=(const Engine &) = delete;

  [[nodiscard]] explicit operator bool() const { return handle_ != nullptr; }
  [[nodiscard]] Response request(const std::string &text) const {
    return Response(bv_engine_request(handle_, text.c_str()));
  }

 private:
  BvEngine *handle_;
};

void append_utf8(std::string &out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool read_hex4(std::string_view text, std::size_t at, unsigned long &value) {
  if (at + 4 > text.size()) {
    return false;
  }
  value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<unsigned long>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<unsigned long>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<unsigned long>(c - 'A' + 10);
    } else {
      return false;
    }
  }
  return true;
}

// The contents of a JSON string, escapes resolved. Anything malformed is
// kept as written: this only serves to print messages.
std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    const char e = text[++i];
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        unsigned long code = 0;
        if (!read_hex4(text, i + 1, code)) {
          out += "\\u";
          break;
        }
        i += 4;
        unsigned long low = 0;
        if (code >= 0xD800 && code < 0xDC00 && i + 2 < text.size() && text[i + 1] == '\\' &&
            text[i + 2] == 'u' && read_hex4(text, i + 3, low) && low >= 0xDC00 && low < 0xE000) {
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        append_utf8(out, code);
        break;
      }
      default: out += e; break;  // \" \\ \/
    }
  }
  return out;
}

// The message of an error envelope, or the whole text of any other response.
std::string error_message(const Response &response) {
  const std::string_view t = response.text();
  if (t.size() >= error_prefix.size() + error_suffix.size() && t.starts_with(error_prefix) &&
      t.ends_with(error_suffix)) {
    return unescape(t.substr(error_prefix.size(), t.size() - error_prefix.size() - error_suffix.size()));
  }
  return std::string(t);
}

std::string system_error(int error) {
  return error != 0 ? std::strerror(error) : "read error";
}

// Reads a whole file. On failure `error` names the file and the cause.
bool read_file(const std::string &path, std::string &out, std::string &error) {
  errno = 0;
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot read " + path + ": " + system_error(errno);
    return false;
  }
  out.clear();
  char chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    out.append(chunk, got);
  }
  const int read_errno = errno;
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    error = "cannot read " + path + ": " + system_error(read_errno);
    return false;
  }
  if (out.find('\0') != std::string::npos) {
    error = path + ": contains a NUL byte";
    return false;
  }
  return true;
}

// Splits a stream into lines at line feeds. A last line without a line feed
// counts as a line.
class LineReader {
 public:
  explicit LineReader(std::FILE *file) : file_(file), buffer_(65536) {}

  bool next(std::string &line) {
    line.clear();
    bool any = false;
    for (;;) {
      if (begin_ == end_) {
        if (done_) {
          return any;
        }
        errno = 0;
        end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        begin_ = 0;
        if (end_ == 0) {
          done_ = true;
          if (std::ferror(file_) != 0) {
            error_ = errno != 0 ? errno : EIO;
          }
          return any;
        }
      }
      const char *start = buffer_.data() + begin_;
      const std::size_t available = end_ - begin_;
      const void *feed = std::memchr(start, '\n', available);
      if (feed != nullptr) {
        const auto length = static_cast<std::size_t>(static_cast<const char *>(feed) - start);
        line.append(start, length);
        begin_ += length + 1;
        return true;
      }
      line.append(start, available);
      begin_ = end_;
      any = true;
    }
  }

  // errno of a failed read, 0 when the stream simply ended.
  [[nodiscard]] int error() const { return error_; }

 private:
  std::FILE *file_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool done_ = false;
  int error_ = 0;
};

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

bool write_file(const std::string &path, std::string_view text, std::string &error) {
  errno = 0;
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot write " + path + ": " + system_error(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
                       std::fputc('\n', file) != EOF;
  int write_errno = errno;
  const bool closed = std::fclose(file) == 0;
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

Parse parse_arguments(int argc, char **argv, Options &options) {
  std::vector<std::string> positional;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (options_done || argument == "-" || !argument.starts_with("-")) {
      positional.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_done = true;
      continue;
    }
    if (argument == "-h" || argument == "--help") {
      return Parse::help;
    }
    bool *given = nullptr;
    std::string *value = nullptr;
    std::string name = argument;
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
    } else {
      complain("unknown option " + argument);
      return Parse::usage_error;
    }
    if (*given) {
      complain(name + " given twice");
      return Parse::usage_error;
    }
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

int run(const Options &options) {
  std::string error;
  std::string config;
  if (!read_file(options.config_path, config, error)) {
    complain(error);
    return exit_failure;
  }

  const bool from_stdin = options.requests_path.empty() || options.requests_path == "-";
  const std::string requests_name = from_stdin ? "standard input" : options.requests_path;
  std::FILE *requests = stdin;
  if (!from_stdin) {
    errno = 0;
    requests = std::fopen(options.requests_path.c_str(), "rb");
    if (requests == nullptr) {
      complain("cannot read " + options.requests_path + ": " + system_error(errno));
      return exit_failure;
    }
  }
  struct Closer {
    std::FILE *file;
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
    const char *message = bv_last_error();
    complain(options.config_path + ": " + (message != nullptr ? message : "engine creation failed"));
    return exit_failure;
  }

  if (options.restore) {
    const Response restored = engine.request(R"({"op":"restore","snapshot":)" + snapshot + "}");
    if (!restored.ok()) {
      complain("cannot restore " + options.restore_path + ": " + error_message(restored));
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
    const std::string_view text = response.text();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    if (from_stdin) {
      std::fflush(stdout);
    }
  }
  if (reader.error() != 0) {
    std::fflush(stdout);
    complain("cannot read " + requests_name + ": " + system_error(reader.error()));
    return exit_failure;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    complain("cannot write responses: " + system_error(errno));
    return exit_failure;
  }

  if (options.save) {
    const Response saved = engine.request(R"({"op":"snapshot"})");
    if (!saved.ok()) {
      complain("cannot save a snapshot to " + options.save_path + ": " + error_message(saved));
      return exit_failure;
    }
    if (!write_file(options.save_path, saved.data(), error)) {
      complain(error);
      return exit_failure;
    }
  }
  return exit_ok;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  switch (parse_arguments(argc, argv, options)) {
    case Parse::help:
      std::fputs(usage_line, stdout);
      std::fputs(help_text, stdout);
      return std::fflush(stdout) == 0 ? exit_ok : exit_failure;
    case Parse::usage_error:
      std::fputs(usage_line, stderr);
      std::fputs("Try 'bv-run --help' for more information.\n", stderr);
      return exit_usage;
    case Parse::run:
      break;
  }
  return run(options);
}
