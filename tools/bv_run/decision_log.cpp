/*
 * Holds one log handle of the tools library and turns that library's status codes into a bool and
 * an error text. The handle is opened first, then written once per exchange, then closed; while it
 * is null, record and close succeed without calling the library.
 */
#include "decision_log.h"

#include <tools_library.h>

namespace bv_run {

using bv_tools_loader::tools_library;

DecisionLog::~DecisionLog() {
  if (log_ != nullptr) tools_library().log_close(log_, nullptr);
}

bool DecisionLog::open(const std::string& path, const std::string& config, bool responses,
                       const LoggedMigration* migration, std::string& error) {
  const auto& tools = tools_library();
  if (tools.call == nullptr) {
    error = "--log needs the tools library: " + tools.failure;
    return false;
  }
  const unsigned form = responses ? BV_TOOLS_LOG_RESPONSES : 0u;
  if (migration != nullptr) {
    // Judged on a stream's log first, which no file sees.
    BvToolsLog* trial = tools.log_stream(config.c_str(), form);
    const int judged = tools.log_migration(trial, migration->options.c_str(), migration->report.c_str());
    tools.log_close(trial, nullptr);
    // Only a refusal stops here. On any other status the migration is given again to the real log
    // below, where answered reports a failure.
    if (judged == BV_TOOLS_LOG_REFUSED) {
      error = "--log-migration: the options are not ones bv-migrate takes, or the report is not one JSON object";
      return false;
    }
  }
  log_ = tools.log_open(path.c_str(), config.c_str(), form);
  // The handle is kept even when opening failed, so a later close or the destructor still passes
  // it to log_close.
  if (tools.log_error(log_, nullptr) != nullptr) return answered(BV_TOOLS_LOG_FAILED, error);
  if (migration == nullptr) return true;
  return answered(tools.log_migration(log_, migration->options.c_str(), migration->report.c_str()), error);
}

bool DecisionLog::record(const char* request, const char* response, std::string& error) {
  return log_ == nullptr || answered(tools_library().log_write(log_, request, response), error);
}

bool DecisionLog::close(std::string& error) {
  if (log_ == nullptr) return true;
  char* message = nullptr;
  const int status = tools_library().log_close(log_, &message);
  // Cleared so that the destructor does not close the handle a second time.
  log_ = nullptr;
  if (status != BV_TOOLS_LOG_FAILED) return true;
  error = message;
  // The text came from the library, so the library's own free releases it, after the copy into
  // `error`.
  tools_library().free(message);
  return false;
}

bool DecisionLog::answered(int status, std::string& error) const {
  if (status != BV_TOOLS_LOG_FAILED) return true;
  error = tools_library().log_error(log_, nullptr);
  return false;
}

}  // namespace bv_run
