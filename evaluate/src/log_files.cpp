// The text of a log, from memory or from its files, into the reader: one
// line at a time, each without its line feed, a file a block at a time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log_reader.h"

namespace bv::evaluate {

namespace {

// Lines of a text, each without its line feed; the last one may lack it.
template <class Line>
std::optional<Failure> each_line(std::string_view text, Line&& line) {
  std::size_t from = 0;
  while (from < text.size()) {
    const void* feed = std::memchr(text.data() + from, '\n', text.size() - from);
    const std::size_t end = feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - text.data())
                                            : text.size();
    if (auto failure = line(text.substr(from, end - from))) return failure;
    from = end + 1;
  }
  return std::nullopt;
}

// One file's lines into the reader; an empty file is a failure.
std::optional<Failure> read_file(const std::string& path, LogReader& reader, std::string_view empty) {
  constexpr std::size_t kBlock = std::size_t{1} << 22;
  // "-" is standard input; every failure names the file and the system's reason.
  const bool standard_input = path == "-";
  auto unreadable = [&](int error) {
    return Failure{ExitStatus::unreadable, "cannot read the log " + (standard_input ? "on standard input" : "`" + path + "`") +
                                               ": " + std::strerror(error)};
  };
  const int descriptor = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return unreadable(errno);
  struct Closer {
    int descriptor;
    ~Closer() {
      if (descriptor != STDIN_FILENO) ::close(descriptor);
    }
  } closer{descriptor};
  struct stat status {};
  if (::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) return unreadable(EISDIR);
  ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
  auto line = [&](std::string_view text) { return reader.line(text); };
  // The block holds the lines read so far that have not ended yet; it grows
  // only for a line longer than itself.
  std::vector<char> block(kBlock);
  std::size_t filled = 0;
  bool any = false;
  for (;;) {
    const ssize_t got = ::read(descriptor, block.data() + filled, block.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return unreadable(errno);
    if (got == 0) break;
    any = true;
    const std::size_t start = filled;
    filled += static_cast<std::size_t>(got);
    // Whole lines only: the text after the last line feed waits for more.
    const void* last = ::memrchr(block.data() + start, '\n', filled - start);
    if (last == nullptr) {
      if (filled == block.size()) block.resize(block.size() * 2);
      continue;
    }
    const auto end = static_cast<std::size_t>(static_cast<const char*>(last) - block.data()) + 1;
    if (auto failure = each_line(std::string_view(block.data(), end), line)) return failure;
    std::memmove(block.data(), block.data() + end, filled - end);
    filled -= end;
  }
  if (!any) return Failure{ExitStatus::unusable_log, std::string(empty)};
  return each_line(std::string_view(block.data(), filled), line);
}

}  // namespace

Outcome<DecisionLog> read_log(std::string_view text, const StepHolding& holding) {
  if (text.empty()) return Failure{ExitStatus::unusable_log, "the log is empty"};
  LogReader reader(holding);
  reader.begin_file({}, false);
  if (auto failure = each_line(text, [&](std::string_view line) { return reader.line(line); })) return *failure;
  return reader.finish();
}

Outcome<DecisionLog> read_log_file(const std::string& path, const StepHolding& holding) {
  return read_log_files({path}, holding);
}

Outcome<DecisionLog> read_log_files(const std::vector<std::string>& paths, const StepHolding& holding) {
  if (paths.empty()) return Failure{ExitStatus::usage, "no log given"};
  LogReader reader(holding);
  const bool several = paths.size() > 1;
  for (const std::string& path : paths) {
    reader.begin_file(path, several);
    const std::string empty = several ? "the log file `" + shown(path) + "` is empty" : "the log is empty";
    if (auto failure = read_file(path, reader, empty)) return *failure;
  }
  return reader.finish();
}

}  // namespace bv::evaluate
