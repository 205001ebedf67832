// The file of a decision log: opened for appending under an exclusive lock
// that lasts while it is open, and what its end holds for the run appended
// to it.
#pragma once

#include <cstdint>
#include <string>

namespace bv::decision_log {

struct LogFile {
  int fd = -1;
  bool torn = false;           // the file ends in a line without its line feed
  std::uint64_t last_seq = 0;  // the "seq" of the file's last numbered line, 0 for none
};

struct FileFault {
  int system_error = 0;
  std::string reason;  // the system's, or the writer that holds the lock
};

// Opens `path` for appending (creating it) and takes its lock. A file whose
// lock another open log holds is refused with EWOULDBLOCK and a reason that
// names the process holding it.
bool open_log_file(const std::string& path, LogFile& out, FileFault& fault);

}  // namespace bv::decision_log
