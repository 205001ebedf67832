#include "log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "log_lines.h"

namespace bv::decision_log {

namespace {

// The head of a line that holds its sequence number: the opening and the
// digits of the largest.
constexpr std::size_t kSeqHead = 31;
// A seq is looked for in this many of the file's last lines: the last
// complete one and a torn one after it, with room for hand-written lines.
constexpr int kLinesLookedAt = 4;

// The process holding the flock of the file, from the kernel's table of
// locks ("1: FLOCK  ADVISORY  WRITE 4321 08:01:1234 0 EOF"); 0 when unknown.
long lock_holder(const struct stat& status) {
  std::ifstream locks("/proc/locks");
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(status.st_dev), minor(status.st_dev),
                static_cast<unsigned long long>(status.st_ino));
  const std::string inode = ":" + std::to_string(status.st_ino);
  long by_inode = 0;
  int inode_matches = 0;
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, where;
    long pid = 0;
    if (!(fields >> number >> kind) || kind != "FLOCK" || !(fields >> mode >> access >> pid >> where)) continue;
    if (where == device) return pid;
    // A file system that stacks others (overlayfs) shows another device.
    if (where.size() > inode.size() && where.ends_with(inode)) {
      by_inode = pid;
      ++inode_matches;
    }
  }
  return inode_matches == 1 ? by_inode : 0;
}

std::string locked_reason(long holder) {
  const std::string who = holder <= 0            ? std::string("another process")
                          : holder == ::getpid() ? "this process (" + std::to_string(holder) + "), in another log"
                                                 : "process " + std::to_string(holder);
  return "the log is being written by " + who + "; a log file has one writer at a time";
}

// The seq that a line starting at `start` begins with, or 0.
std::uint64_t seq_at(int reader, off_t start) {
  char head[kSeqHead];
  const ssize_t got = ::pread(reader, head, sizeof head, start);
  return got > 0 ? leading_seq(std::string_view(head, static_cast<std::size_t>(got))) : 0;
}

// Reads the end of the file: whether its last line is torn, and the seq of
// the last of its final lines that carries one.
void read_tail(const std::string& path, off_t size, LogFile& out) {
  const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (reader < 0) return;
  char last = '\n';
  out.torn = ::pread(reader, &last, 1, size - 1) == 1 && last != '\n';
  constexpr off_t kBlock = 1 << 16;
  std::vector<char> block(kBlock);
  // Line starts from the end backwards: each byte after a line feed, and 0.
  off_t end = out.torn ? size : size - 1;  // a final line feed starts no line
  int looked = 0;
  while (end > 0 && looked < kLinesLookedAt) {
    const off_t from = end > kBlock ? end - kBlock : 0;
    const ssize_t got = ::pread(reader, block.data(), static_cast<std::size_t>(end - from), from);
    if (got != end - from) break;
    off_t at = got;
    while (at > 0 && looked < kLinesLookedAt) {
      if (block[static_cast<std::size_t>(at - 1)] == '\n') {
        ++looked;
        if ((out.last_seq = seq_at(reader, from + at)) != 0) {
          ::close(reader);
          return;
        }
      }
      --at;
    }
    end = from;
  }
  if (end == 0 && looked < kLinesLookedAt) out.last_seq = seq_at(reader, 0);
  ::close(reader);
}

}  // namespace

bool open_log_file(const std::string& path, LogFile& out, FileFault& fault) {
  out = LogFile{};
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    fault = FileFault{errno, std::strerror(errno)};
    return false;
  }
  // The lock belongs to this open file: it is released when the log closes
  // it, or when its process ends, however it ends.
  // A file system without locks (ENOLCK, EINVAL) leaves the file unlocked,
  // as it was before logs were locked; only a lock held elsewhere refuses.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    struct stat status {};
    const long holder = ::fstat(fd, &status) == 0 ? lock_holder(status) : 0;
    ::close(fd);
    fault = FileFault{EWOULDBLOCK, locked_reason(holder)};
    return false;
  }
  out.fd = fd;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) read_tail(path, status.st_size, out);
  return true;
}

}  // namespace bv::decision_log
