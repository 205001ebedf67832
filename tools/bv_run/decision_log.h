// The decision log of bv-run (docs/decision-log.md), written by the one
// writer of libbv_tools, which is loaded when a log is asked for.
#pragma once

#include <bv_tools.h>

#include <string>
#include <string_view>

namespace bv_run {

// The migration whose snapshot the engine restores: the options object of
// the migrate request and the report it answered, both JSON texts.
struct LoggedMigration {
  std::string options;
  std::string report;
};

// An open log, or none. A failure is reported once, by the call that meets
// it, with the file's name and the cause; the log writes nothing after it.
class DecisionLog {
 public:
  DecisionLog() = default;
  ~DecisionLog();
  DecisionLog(const DecisionLog&) = delete;
  DecisionLog& operator=(const DecisionLog&) = delete;

  // Opens `path` for appending and writes the header for `config`, the
  // configuration text exactly as the engine was given it. `responses`
  // keeps every response whole. With a migration, its line follows the
  // header; a migration the writer refuses is refused before the file is
  // opened, so that it leaves no header behind.
  bool open(const std::string& path, const std::string& config, bool responses,
            const LoggedMigration* migration, std::string& error);

  // Records one exchange. Does nothing when the log is not open.
  bool record(const char* request, const char* response, std::string& error);

  // Writes what waits and closes the file. Does nothing when the log is not
  // open, and reports nothing more once a write has failed.
  bool close(std::string& error);

 private:
  bool answered(int status, std::string& error) const;

  BvToolsLog* log_ = nullptr;
};

}  // namespace bv_run
