/*
 * Drives the tools library's decision log and turns its statuses into pending JavaScript
 * exceptions, or into a returned message in flush_log. open_log is the only step that checks that
 * the library is loaded; the others rely on the log it returned. The caller owns that log, passes
 * it to log_exchange and flush_log, and ends it with either close_log or drop_log. close_log
 * closes it even when it reports a failure, so the pointer must not be used again.
 */
#include "engine_log.h"

#include <tools_library.h>

#include <string>

#include "napi_values.h"

namespace bv_node {

namespace {

using bv_tools_loader::tools_library;

// The error of a failed log: its message, code "BV_LOG_FAILED" and the
// system's errno, which the JavaScript half turns into Node's own code.
void throw_log_error(napi_env env, const std::string &message, int system_error) {
  napi_value text = nullptr, code = nullptr, error = nullptr, number = nullptr;
  // The chain stops at the first call that fails, and that call's own exception is then the one
  // left pending.
  if (failed(env, napi_create_string_utf8(env, message.c_str(), message.size(), &text)) ||
      failed(env, napi_create_string_utf8(env, "BV_LOG_FAILED", NAPI_AUTO_LENGTH, &code)) ||
      failed(env, napi_create_error(env, code, text, &error)) ||
      failed(env, napi_create_int32(env, system_error, &number)) ||
      failed(env, napi_set_named_property(env, error, "errno", number))) {
    return;
  }
  napi_throw(env, error);
}

void throw_failure(napi_env env, BvToolsLog *log, bool earlier) {
  int system_error = 0;
  // The message and errno are read from the log itself, so this must run before log_close.
  const char *message = tools_library().log_error(log, &system_error);
  const std::string text = message != nullptr ? message : "the decision log failed";
  throw_log_error(env, earlier ? "the decision log failed earlier: " + text : text, system_error);
}

}  // namespace

BvToolsLog *open_log(napi_env env, const char *path, const char *config, bool cells,
                     const LoggedMigration *migration) {
  const auto &tools = tools_library();
  if (tools.call == nullptr) {
    napi_throw_error(env, nullptr, ("the decision log needs the tools library: " + tools.failure).c_str());
    return nullptr;
  }
  const unsigned form = cells ? BV_TOOLS_LOG_RESPONSES : 0u;
  if (migration != nullptr) {
    // Judged on a stream's log first, which no file sees.
    BvToolsLog *trial = tools.log_stream(config, form);
    const int judged = tools.log_migration(trial, migration->options.c_str(), migration->report.c_str());
    tools.log_close(trial, nullptr);
    // Only a refusal ends here, after the trial is closed; other failures are left for the real
    // log to show.
    if (judged == BV_TOOLS_LOG_REFUSED) {
      napi_throw_range_error(env, nullptr,
                             "options.logMigration holds options that migrate does not take, "
                             "or a report that is not one JSON object");
      return nullptr;
    }
  }
  BvToolsLog *log = tools.log_open(path, config, form);
  if (log == nullptr) {
    napi_throw_error(env, nullptr, "cannot open the decision log");
    return nullptr;
  }
  // An opened log can already carry an error, so that is asked first and the migration is written
  // only when there is none.
  const bool logged = tools.log_error(log, nullptr) == nullptr &&
                      (migration == nullptr ||
                       tools.log_migration(log, migration->options.c_str(), migration->report.c_str()) ==
                           BV_TOOLS_LOG_OK);
  if (!logged) {
    throw_failure(env, log, false);
    tools.log_close(log, nullptr);
    return nullptr;
  }
  return log;
}

bool log_exchange(napi_env env, BvToolsLog *log, const char *request, const char *response) {
  const int status = tools_library().log_write(log, request, response);
  if (status == BV_TOOLS_LOG_OK) return true;
  // A broken status means an earlier write failed, which the message then says; other failures are
  // told as new.
  throw_failure(env, log, status == BV_TOOLS_LOG_BROKEN);
  return false;
}

bool close_log(napi_env env, BvToolsLog *log) {
  const auto &tools = tools_library();
  // Flushing first lets a failure be reported with its errno while the log is still open. A status
  // other than BV_TOOLS_LOG_FAILED, the broken one included, goes on to the close.
  if (tools.log_flush(log) == BV_TOOLS_LOG_FAILED) {
    throw_failure(env, log, false);
    tools.log_close(log, nullptr);
    return false;
  }
  char *message = nullptr;
  if (tools.log_close(log, &message) != BV_TOOLS_LOG_FAILED) return true;
  // Copied because the library's text is freed before the error is built. log_close hands over no
  // errno, hence the 0 below.
  const std::string text = message != nullptr ? message : "the decision log failed";
  tools.free(message);
  throw_log_error(env, text, 0);
  return false;
}

std::string flush_log(BvToolsLog *log) {
  const auto &tools = tools_library();
  // Statuses other than BV_TOOLS_LOG_FAILED give "", so an empty result does not prove that the
  // log is whole.
  if (tools.log_flush(log) != BV_TOOLS_LOG_FAILED) return "";
  const char *message = tools.log_error(log, nullptr);
  return message != nullptr ? message : "the decision log failed";
}

void drop_log(BvToolsLog *log) { tools_library().log_close(log, nullptr); }

}  // namespace bv_node
