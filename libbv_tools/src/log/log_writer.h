// One decision log being written: its lines buffered under the flush rule,
// then written to its file, or handed to a host that writes its own stream.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "log_lines.h"

namespace bv::decision_log {

// The flush rule, the same for every host: lines wait in memory until there
// are kMaxBufferedLines of them, or the oldest has waited kMaxBufferedTime
// (both checked at each write), or kBufferBytes are waiting; and everything
// waiting is written after every successful commit, at a flush and at close.
inline constexpr std::size_t kMaxBufferedLines = 256;
inline constexpr std::chrono::milliseconds kMaxBufferedTime{100};
inline constexpr std::size_t kBufferBytes = 64 * 1024;

// A point on the monotonic clock, as the flush rule reads it.
using Clock = std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds>;

// What a call did. A failure is told once, by the call that met it; every
// later call writes nothing and answers `broken`. A call whose arguments are
// refused writes nothing and leaves the log as it was.
enum class Outcome { ok, failed, broken, refused };

struct Failure {
  std::string message;   // "cannot write PATH: REASON"
  int system_error = 0;  // the errno of the failed call, 0 for none
};

class LogWriter {
 public:
  // Opens `path` for appending (creating it), under the file's lock, and
  // writes the header at once; the seq goes on from the file's last line.
  // With no path the log is a stream's: its text is collected by take().
  LogWriter(std::optional<std::string> path, std::string_view config, LineForm form);
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Whether opening the file or writing the header failed: `failure()` tells why.
  Outcome opened() const { return failure_ ? Outcome::failed : Outcome::ok; }

  // Adds the line of one exchange (none for an answer that never reached
  // the engine) and writes what the flush rule says is due.
  Outcome write(std::string_view request, std::string_view response);
  // The migration line of a run whose engine restores a migrated snapshot:
  // the migrate options object and the report, both JSON texts, logged
  // before any exchange. Refused after one, or for options that the
  // migrate tool would refuse, or a report that is not one JSON object.
  Outcome migration(std::string_view options, std::string_view report);
  // Writes every waiting line, closes the file and goes on in the file at
  // `path`, whose first line is a header of the same run.
  Outcome rotate(const std::string& path);
  // Writes every waiting line.
  Outcome flush();
  // Writes every waiting line and closes the file.
  Outcome close();

  const Failure* failure() const { return failure_ ? &*failure_ : nullptr; }

  // A stream's log: the whole lines due to be written, in order, handed
  // over (and forgotten here).
  std::string take();

 private:
  Outcome flush_due(bool commit, Clock now);
  Outcome emit(std::size_t length);
  Outcome fail(int system_error, std::string reason = {});
  // Opens the file at path_, under its lock, and queues the header.
  void open_file();
  void queue_header();

  int fd_ = -1;
  bool stream_ = false;
  std::string path_;
  LineForm form_;
  std::string config_;
  std::uint64_t next_seq_ = 1;
  std::uint64_t run_ = 0;  // the seq of the run's first header
  bool exchanged_ = false;  // an exchange, or the migration line, has been logged
  std::string waiting_;  // whole lines not yet written
  std::size_t waiting_lines_ = 0;
  Clock oldest_;
  std::string due_;  // a stream's text to hand over
  std::optional<Failure> failure_;
};

}  // namespace bv::decision_log
