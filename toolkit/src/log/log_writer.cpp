#include "log_writer.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bv::decision_log {

namespace {

// The monotonic clock at the kernel's tick: far finer than the bound of
// 100 ms, and cheaper to read at every write than the precise clock.
Clock coarse_now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return Clock(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

// Whether the file behind `fd` ends in a byte other than a line feed: the
// torn last line of a run that was stopped while writing it.
bool ends_in_torn_line(const std::string& path, int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) return false;
  const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (reader < 0) return false;
  char last = '\n';
  const bool read = ::pread(reader, &last, 1, status.st_size - 1) == 1;
  ::close(reader);
  return read && last != '\n';
}

}  // namespace

LogWriter::LogWriter(std::optional<std::string> path, std::string_view config, LineForm form)
    : stream_(!path), path_(path.value_or("")), form_(form) {
  if (!stream_) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      fail(errno);
      return;
    }
    // The header starts a line of its own after a torn one.
    if (ends_in_torn_line(path_, fd_)) waiting_ += '\n';
  }
  append_header(waiting_, config);
  waiting_lines_ = 1;
  flush();
}

LogWriter::~LogWriter() {
  if (fd_ >= 0) ::close(fd_);
}

Outcome LogWriter::write(std::string_view request, std::string_view response) {
  if (failure_) return Outcome::broken;
  const std::size_t before = waiting_.size();
  if (!append_exchange(waiting_, request, response, form_)) return Outcome::ok;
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

Outcome LogWriter::fail(int system_error) {
  failure_ = Failure{"cannot write " + path_ + ": " + std::strerror(system_error), system_error};
  waiting_.clear();
  waiting_.shrink_to_fit();
  return Outcome::failed;
}

}  // namespace bv::decision_log
