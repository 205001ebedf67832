/*
 * Reads whole texts into strings and writes them out, turning a failed system call into a message
 * with the target and the cause. A regular or new file is written through a temporary and a
 * rename, while other kinds of path go to write_in_place. Each path saves errno before cleanup
 * calls can change it.
 */
#include "text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bv::tools {
namespace {

// Zero means that the failed call left no errno, since the stdio callers clear it first; strerror
// would then describe a success.
std::string cause(int error) { return error != 0 ? std::strerror(error) : "input/output error"; }

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take only part of the text: if 4096 of 10000 bytes go out, the next turn offers
    // the remaining 5904.
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

}  // namespace

bool read_text(const std::string& path, std::string& out, std::string& error) {
  const bool standard_input = path == "-";
  const std::string name = standard_input ? "standard input" : path;
  errno = 0;
  std::FILE* file = standard_input ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot read " + name + ": " + cause(errno);
    return false;
  }
  // A failed open leaves out untouched, but after a read error it holds whatever arrived before
  // the error.
  out.clear();
  std::vector<char> chunk(65536);
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) out.append(chunk.data(), got);
  const int read_error = errno;
  const bool failed = std::ferror(file) != 0;
  if (!standard_input) std::fclose(file);
  if (failed) {
    error = "cannot read " + name + ": " + cause(read_error);
    return false;
  }
  return true;
}

// Writes through a link, or into a file that is no regular file (a pipe, a
// terminal, /dev/stdout), as a shell redirection does: such a path cannot be
// replaced by a rename without replacing the link or the device node.
bool write_in_place(const std::string& path, std::string_view text, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  bool done = fd >= 0 && write_all(fd, text);
  int failure = done ? 0 : errno;
  // close can report a delayed write error, which counts only if no earlier step failed, so the
  // first cause is kept.
  if (fd >= 0 && ::close(fd) != 0 && done) {
    done = false;
    failure = errno;
  }
  if (!done) error = "cannot write " + path + ": " + cause(failure);
  return done;
}

bool write_text_atomically(const std::string& path, std::string_view text, std::string& error) {
  struct stat status {};
  // lstat looks at the link itself, where stat would follow it and see a regular file. A path that
  // does not exist yet takes the temporary-file route.
  if (::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return write_in_place(path, text, error);
  // Staying in the same directory keeps the rename within one file system, which it needs.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    error = "cannot write " + path + ": " + cause(errno);
    return false;
  }
  // mkstemp makes the file private; the result gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022 the mode becomes 0644.
  bool done = ::fchmod(fd, 0666 & ~mask) == 0 && write_all(fd, text);
  int failure = done ? 0 : errno;
  if (::close(fd) != 0 && done) {
    done = false;
    failure = errno;
  }
  if (done && std::rename(temporary.c_str(), path.c_str()) != 0) {
    done = false;
    failure = errno;
  }
  if (!done) {
    ::unlink(temporary.c_str());
    error = "cannot write " + path + ": " + cause(failure);
  }
  return done;
}

bool write_stdout(std::string_view text, std::string& error) {
  errno = 0;
  // fwrite may only fill the buffer, so a full disk or closed pipe can first show up in fflush.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    error = "cannot write to standard output: " + cause(errno);
    return false;
  }
  return true;
}

}  // namespace bv::tools
