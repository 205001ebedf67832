// The decision log of bv-run: every request that reached the engine, with
// its response, after a header with the configuration (docs/decision-log.md).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace bv_run {

// An open log file. Lines are buffered and reach the file at every answer
// that carries the cells and at close. A failed write is reported once, by
// the call that meets it, with the file's name and the cause; the log writes
// nothing after it.
class DecisionLog {
 public:
  DecisionLog() = default;
  ~DecisionLog();
  DecisionLog(const DecisionLog &) = delete;
  DecisionLog &operator=(const DecisionLog &) = delete;

  // Opens `path` for appending and writes the header for `config`, the
  // configuration text exactly as the engine was given it.
  bool open(const std::string &path, std::string_view config, std::string &error);

  // Records one call; requests that never reached the engine are left out.
  // Does nothing when the log is not open.
  bool record(std::string_view request, std::string_view response, std::string &error);

  // Flushes and closes the file. Does nothing when the log is not open, and
  // reports nothing more once a write has failed.
  bool close(std::string &error);

 private:
  bool write_line(std::string &error);
  bool flush(std::string &error);
  bool failed(std::string &error);

  std::FILE *file_ = nullptr;
  bool broken_ = false;
  std::string path_;
  std::string line_;
};

// Whether a request answered with `response` reached the engine. Those that
// did not change nothing and need not be JSON: an over-size text, a text the
// request reader refused, and a text that is not UTF-8.
bool reached_engine(std::string_view response);

}  // namespace bv_run
