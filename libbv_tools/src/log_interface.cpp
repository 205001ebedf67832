// The decision-log functions of libbv_tools: the C face of LogWriter. A
// fault inside the writer is stopped here and becomes the log's failure.

#include "bv_tools.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "log/log_writer.h"

using bv::decision_log::LineForm;
using bv::decision_log::LogWriter;
using bv::decision_log::Outcome;

// Turns C calls into calls on one LogWriter, which the handle holds by value, so deleting the
// handle ends the writer too. A log starts with open or stream and ends with close, which frees it
// whatever it answers; the handle must not be used after that. Null arguments are answered before
// the writer is reached, and `answer` maps each Outcome to its C code. An exception makes an
// opening return null, but in write, migration and rotate it aborts the process.
struct BvToolsLog {
  LogWriter writer;
};

namespace {

int answer(Outcome outcome) {
  switch (outcome) {
    case Outcome::ok: return BV_TOOLS_LOG_OK;
    case Outcome::failed: return BV_TOOLS_LOG_FAILED;
    case Outcome::broken: return BV_TOOLS_LOG_BROKEN;
    case Outcome::refused: return BV_TOOLS_LOG_REFUSED;
  }
  return BV_TOOLS_LOG_FAILED;
}

// A text of the caller's, released with bv_tools_free.
char* owned(const std::string& text) {
  // One byte more than the text, for the terminator that data() ends with: "ok" takes 3 bytes.
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) std::abort();
  std::memcpy(out, text.data(), text.size() + 1);
  return out;
}

LineForm form_of(unsigned options) {
  // Only this bit is looked at; other bits change nothing.
  return (options & BV_TOOLS_LOG_RESPONSES) != 0 ? LineForm::responses : LineForm::brief;
}

BvToolsLog* make(std::optional<std::string> path, const char* config, unsigned options) noexcept {
  try {
    return new BvToolsLog{LogWriter(std::move(path), config, form_of(options))};
  } catch (const std::exception&) {
    // Not the answer for a file that cannot be written: that gives a log whose failure
    // bv_tools_log_error tells.
    return nullptr;
  }
}

}  // namespace

extern "C" BvToolsLog* bv_tools_log_open(const char* path, const char* config, unsigned options) {
  if (path == nullptr || config == nullptr) return nullptr;
  return make(std::string(path), config, options);
}

extern "C" BvToolsLog* bv_tools_log_stream(const char* config, unsigned options) {
  if (config == nullptr) return nullptr;
  return make(std::nullopt, config, options);
}

extern "C" int bv_tools_log_write(BvToolsLog* log, const char* request, const char* response) {
  if (log == nullptr || request == nullptr || response == nullptr) return BV_TOOLS_LOG_FAILED;
  try {
    return answer(log->writer.write(request, response));
  } catch (const std::exception&) {
    std::abort();  // only memory can run out here, and the line would be lost silently
  }
}

extern "C" int bv_tools_log_migration(BvToolsLog* log, const char* options, const char* report) {
  if (log == nullptr || options == nullptr || report == nullptr) return BV_TOOLS_LOG_REFUSED;
  try {
    return answer(log->writer.migration(options, report));
  } catch (const std::exception&) {
    std::abort();  // as for a write
  }
}

extern "C" int bv_tools_log_rotate(BvToolsLog* log, const char* path) {
  if (log == nullptr || path == nullptr) return BV_TOOLS_LOG_REFUSED;
  try {
    return answer(log->writer.rotate(path));
  } catch (const std::exception&) {
    std::abort();  // as for a write
  }
}

extern "C" int bv_tools_log_flush(BvToolsLog* log) {
  return log == nullptr ? BV_TOOLS_LOG_FAILED : answer(log->writer.flush());
}

extern "C" int bv_tools_log_close(BvToolsLog* log, char** error) {
  if (error != nullptr) *error = nullptr;
  if (log == nullptr) return BV_TOOLS_LOG_OK;
  const int closed = answer(log->writer.close());
  // The message lives in the writer, so it is copied before the delete. BROKEN leaves *error null.
  if (closed == BV_TOOLS_LOG_FAILED && error != nullptr) *error = owned(log->writer.failure()->message);
  delete log;
  return closed;
}

extern "C" const char* bv_tools_log_error(const BvToolsLog* log, int* system_error) {
  const auto* failure = log == nullptr ? nullptr : log->writer.failure();
  if (system_error != nullptr) *system_error = failure == nullptr ? 0 : failure->system_error;
  // Points into the log's own failure, so the caller must not free it or use it after close.
  return failure == nullptr ? nullptr : failure->message.c_str();
}

extern "C" char* bv_tools_log_take(BvToolsLog* log, size_t* length) {
  const std::string due = log == nullptr ? std::string() : log->writer.take();
  if (length != nullptr) *length = due.size();
  // Nothing due gives null and length 0, with nothing to free.
  return due.empty() ? nullptr : owned(due);
}
