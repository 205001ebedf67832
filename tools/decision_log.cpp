/*
 * Keeps one log handle, log_, and passes the work on to the functions of the tools library. A
 * call's status becomes a bool, with the failure text copied into error; record and close succeed
 * quietly while log_ is null.
 */
#include "decision_log.h"

#include <tools_library.h>

namespace bv_run {

using bv_tools_loader::tools_library;

DecisionLog::~DecisionLog() {
  if (log_ != nullptr) tools_library().log_close(log_, nullptr);
}

bool DecisionLog::open(const std::string& path, const std::string& config, bool responses, std::string& error) {
  const auto& tools = tools_library();
  if (tools.call == nullptr) {
    error = "--log needs the tools library: " + tools.failure;
    return false;
  }
  log_ = tools.log_open(path.c_str(), config.c_str(), responses ? BV_TOOLS_LOG_RESPONSES : 0u);
  // On failure log_ keeps what log_open returned, so close or the destructor still releases it if
  // it is not null.
  return answered(tools.log_error(log_, nullptr) == nullptr ? BV_TOOLS_LOG_OK : BV_TOOLS_LOG_FAILED, error);
}

bool DecisionLog::record(const char* request, const char* response, std::string& error) {
  return log_ == nullptr || answered(tools_library().log_write(log_, request, response), error);
}

bool DecisionLog::close(std::string& error) {
  if (log_ == nullptr) return true;
  char* message = nullptr;
  const int status = tools_library().log_close(log_, &message);
  // Cleared whatever the status, so the destructor cannot close the handle a second time.
  log_ = nullptr;
  if (status != BV_TOOLS_LOG_FAILED) return true;
  error = message;
  tools_library().free(message);
  return false;
}

bool DecisionLog::answered(int status, std::string& error) const {
  if (status != BV_TOOLS_LOG_FAILED) return true;
  error = tools_library().log_error(log_, nullptr);
  return false;
}

}  // namespace bv_run
