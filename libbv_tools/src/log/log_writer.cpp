#include "log_writer.h"

#include <cerrno>
#include <cstring>

#include <bv/tools_api.h>
#include <bv_migrate/options.h>
#include <time.h>
#include <unistd.h>

#include "log_file.h"

namespace bv::decision_log {

namespace {

// The monotonic clock at the kernel's tick: far finer than the bound of
// 100 ms, and cheaper to read at every write than the precise clock.
Clock coarse_now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return Clock(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

}  // namespace

LogWriter::LogWriter(std::optional<std::string> path, std::string_view config, LineForm form)
    : stream_(!path), path_(path.value_or("")), form_(form), config_(config) {
  if (!stream_) open_file();
  if (failure_) return;
  run_ = next_seq_;
  queue_header();
  flush();
}

void LogWriter::open_file() {
  LogFile file;
  FileFault fault;
  if (!open_log_file(path_, file, fault)) {
    fail(fault.system_error, fault.reason);
    return;
  }
  fd_ = file.fd;
  if (file.last_seq >= next_seq_) next_seq_ = file.last_seq + 1;
  // The header starts a line of its own after a torn one.
  if (file.torn) waiting_ += '\n';
}

void LogWriter::queue_header() {
  append_header(waiting_, next_seq_++, run_, config_);
  if (waiting_lines_++ == 0) oldest_ = coarse_now();
}

Outcome LogWriter::migration(std::string_view options, std::string_view report) {
  if (failure_) return Outcome::broken;
  const std::size_t report_end = json_value_end(report, 0);
  if (exchanged_ || !bv::migrate::read_options(options).ok() || report_end == std::string_view::npos ||
      report.find_first_not_of(" \t\r\n", report_end) != std::string_view::npos ||
      report[report.find_first_not_of(" \t\r\n")] != '{')
    return Outcome::refused;
  append_migration(waiting_, next_seq_++, options, report);
  exchanged_ = true;
  if (waiting_lines_++ == 0) oldest_ = coarse_now();
  return flush();
}

Outcome LogWriter::rotate(const std::string& path) {
  if (stream_) return Outcome::refused;
  if (const Outcome flushed = flush(); flushed != Outcome::ok) return flushed;
  if (fd_ >= 0 && ::close(fd_) != 0) {
    fd_ = -1;
    return fail(errno);
  }
  fd_ = -1;
  path_ = path;
  open_file();
  if (failure_) return Outcome::failed;
  queue_header();
  return flush();
}

LogWriter::~LogWriter() {
  if (fd_ >= 0) ::close(fd_);
}

Outcome LogWriter::write(std::string_view request, std::string_view response) {
  if (failure_) return Outcome::broken;
  const std::size_t before = waiting_.size();
  if (!append_exchange(waiting_, next_seq_, request, response, form_)) return Outcome::ok;
  ++next_seq_;
  exchanged_ = true;
  // A line that does not fit beside the waiting ones is written alone.
  if (waiting_.size() > kBufferBytes && before > 0) {
    if (emit(before) != Outcome::ok) return Outcome::failed;
    waiting_lines_ = 0;
  }
  const auto now = coarse_now();
  if (waiting_lines_++ == 0) oldest_ = now;
  return flush_due(is_successful_commit(request, response), now);
}

Outcome LogWriter::flush_due(bool commit, Clock now) {
  if (commit || waiting_lines_ >= kMaxBufferedLines || waiting_.size() >= kBufferBytes ||
      now - oldest_ >= kMaxBufferedTime)
    return flush();
  return Outcome::ok;
}

Outcome LogWriter::flush() {
  if (failure_) return Outcome::broken;
  if (waiting_.empty()) return Outcome::ok;
  const Outcome written = emit(waiting_.size());
  waiting_lines_ = 0;
  return written;
}

Outcome LogWriter::close() {
  const Outcome flushed = flush();
  if (fd_ < 0) return flushed;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && flushed == Outcome::ok) return fail(errno);
  return flushed;
}

std::string LogWriter::take() {
  std::string out;
  out.swap(due_);
  return out;
}

// Writes the first `length` bytes of the waiting text, whole lines, in one
// call (a short write, which only a full disk or a signal makes, goes on
// with the rest).
Outcome LogWriter::emit(std::size_t length) {
  if (stream_) {
    due_.append(waiting_, 0, length);
  } else {
    std::size_t done = 0;
    while (done < length) {
      const ssize_t wrote = ::write(fd_, waiting_.data() + done, length - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return fail(wrote < 0 ? errno : EIO);
      done += static_cast<std::size_t>(wrote);
    }
  }
  waiting_.erase(0, length);
  return Outcome::ok;
}

Outcome LogWriter::fail(int system_error, std::string reason) {
  if (reason.empty()) reason = std::strerror(system_error);
  failure_ = Failure{"cannot write " + path_ + ": " + reason, system_error};
  waiting_.clear();
  waiting_.shrink_to_fit();
  return Outcome::failed;
}

}  // namespace bv::decision_log
