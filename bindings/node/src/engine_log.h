// The decision log of an engine handle, written by the one writer of
// libbv_tools (loaded on first use): the addon logs each exchange as it
// answers it, so that no line waits in JavaScript's memory.
#pragma once

#include <bv_tools.h>
#include <node_api.h>

#include <string>

namespace bv_node {

// The migration whose snapshot the engine restores: the options object of
// the migrate request and the report it answered, both JSON texts.
struct LoggedMigration {
  std::string options;
  std::string report;
};

// Opens the log at `path` for an engine created from `config`, or throws
// (an Error with code "BV_LOG_FAILED" and the system's errno, or the
// loader's message). A migration, when given, is logged after the header;
// one the writer refuses throws RangeError before the file is opened, so
// that it leaves no header behind. Null when an exception is pending.
BvToolsLog *open_log(napi_env env, const char *path, const char *config, bool cells,
                     const LoggedMigration *migration);

// Logs one exchange; false with an exception pending when the write failed
// now or earlier (the request itself ran).
bool log_exchange(napi_env env, BvToolsLog *log, const char *request, const char *response);

// Writes what waits and closes the log; false with an exception pending when
// that fails (a failure told before is not told again).
bool close_log(napi_env env, BvToolsLog *log);

// Writes what waits; the message of a failure met now, or "".
std::string flush_log(BvToolsLog *log);

// Closes a log where nothing can be reported (a finalizer, the teardown).
void drop_log(BvToolsLog *log);

}  // namespace bv_node
