#include "decision_log.h"

#include <cerrno>
#include <cstring>

namespace bv_run {

namespace {

constexpr std::string_view header_prefix = R"({"bv_log":1,"config":)";
constexpr std::string_view request_prefix = R"({"request":)";
constexpr std::string_view response_prefix = R"(,"response":)";

constexpr std::string_view unread_request = R"({"error":"invalid request: )";
constexpr std::string_view over_size = R"({"error":"request exceeds 2 MiB","ok":false})";
constexpr std::string_view not_utf8 = R"({"error":"JSON must be valid UTF-8","ok":false})";

// A commit answers with an inspection, and so do inspect, age and restore;
// a snapshot carries the cells too. Flushing after each of them keeps the
// promise of a flush at every successful commit without reading requests.
constexpr std::string_view with_cells = R"({"data":{"cells":)";

// Line feeds and carriage returns can stand only between the tokens of a
// JSON text, so blanks in their place keep the document and put it on one line.
void append_on_one_line(std::string &out, std::string_view text) {
  const std::size_t start = out.size();
  out += text;
  for (std::size_t i = start; i < out.size(); ++i) {
    if (out[i] == '\n' || out[i] == '\r') {
      out[i] = ' ';
    }
  }
}

}  // namespace

bool reached_engine(std::string_view response) {
  return !response.starts_with(unread_request) && response != over_size && response != not_utf8;
}

DecisionLog::~DecisionLog() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

bool DecisionLog::open(const std::string &path, std::string_view config, std::string &error) {
  path_ = path;
  errno = 0;
  file_ = std::fopen(path.c_str(), "ab");
  if (file_ == nullptr) {
    return failed(error);
  }
  line_.assign(header_prefix);
  append_on_one_line(line_, config);
  line_ += '}';
  return write_line(error);
}

bool DecisionLog::record(std::string_view request, std::string_view response, std::string &error) {
  if (file_ == nullptr || broken_ || !reached_engine(response)) {
    return true;
  }
  line_.assign(request_prefix);
  append_on_one_line(line_, request);
  line_ += response_prefix;
  line_ += response;
  line_ += '}';
  return write_line(error) && (!response.starts_with(with_cells) || flush(error));
}

bool DecisionLog::close(std::string &error) {
  if (file_ == nullptr) {
    return true;
  }
  if (broken_) {
    std::fclose(file_);
    file_ = nullptr;
    return true;
  }
  errno = 0;
  const bool flushed = std::fflush(file_) == 0;
  const int flush_errno = errno;
  errno = 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed) {
    errno = flush_errno;
  }
  return (flushed && closed) || failed(error);
}

bool DecisionLog::write_line(std::string &error) {
  line_ += '\n';
  errno = 0;
  return std::fwrite(line_.data(), 1, line_.size(), file_) == line_.size() || failed(error);
}

bool DecisionLog::flush(std::string &error) {
  errno = 0;
  return std::fflush(file_) == 0 || failed(error);
}

bool DecisionLog::failed(std::string &error) {
  broken_ = true;
  const int cause = errno != 0 ? errno : EIO;
  error = "cannot write " + path_ + ": " + std::strerror(cause);
  return false;
}

}  // namespace bv_run
