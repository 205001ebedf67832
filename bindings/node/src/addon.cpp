// The native half of the Node.js binding: functions over the C interfaces of
// libbv and libbv_tools, exported to JavaScript.
//
//   open(configText, logPath, logCells)
//                           -> handle (throws code "BV_ENGINE_REFUSED"); with a
//                              log path, its decision log (engine_log.h)
//   request(handle, text)   -> the response text
//   decide(handle, text)    -> the response text, a choose answer also read
//                              into decisionFields (decision_fields.h)
//   feedback(handle, text)  -> true or false for the two answers that
//                              accept or pass over a feedback, else the text
//   close(handle)           -> undefined; a second close does nothing
//   flushLogs()             -> the messages of the logs of this thread that
//                              failed to write what waited
//   tools(tool, text)       -> the tool's response envelope (tool_call.cpp)
//   toolsAsync(tool, text)  -> a Promise of it, the tool run off the event loop
//   ping()                  -> undefined; the cost of a call into the addon
//
// A handle is an external value holding the engine and its log, which it
// owns until close() or, if the host never calls it, until the garbage
// collector finalizes it or the environment ends (a worker's included). Every
// answer that reached the engine is logged before it returns to JavaScript.
// JSON and EngineError are the JavaScript half's business.
#include <bv.h>
#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "decision_fields.h"
#include "engine_log.h"
#include "napi_values.h"
#include "tool_call.h"

namespace {

using bv_node::arguments;
using bv_node::failed;

// What a handle holds: the engine, or null once it is closed. It lives until
// the finalizer, so that a closed handle is still known to be closed.
struct Handle {
  BvEngine *engine;
  BvToolsLog *log;         // null: no log, or closed
  std::int64_t bytes = 0;  // the native memory told to the garbage collector
};

// The handles of this thread that are alive. A handle is an external value,
// whose check costs far less on every request than a wrapped object's type
// tag; the set tells ours from any other external. Each thread runs its own
// Node environment, so no lock is needed. Never destroyed: finalizers may run
// as late as the environment's teardown.
std::unordered_set<const Handle *> &live_handles() {
  thread_local auto *live = new std::unordered_set<const Handle *>();
  return *live;
}

// The code of the error that open() throws when the library refuses the
// configuration; the JavaScript half turns it into an EngineError.
constexpr const char *refused_code = "BV_ENGINE_REFUSED";

struct ResponseDeleter {
  void operator()(char *response) const { bv_string_free(response); }
};
using Response = std::unique_ptr<char, ResponseDeleter>;

Handle *read_handle(napi_env env, napi_value value) {
  void *data = nullptr;
  if (napi_get_value_external(env, value, &data) != napi_ok ||
      live_handles().count(static_cast<const Handle *>(data)) == 0) {
    napi_throw_type_error(env, nullptr, "not an engine handle");
    return nullptr;
  }
  return static_cast<Handle *>(data);
}

// The native memory an engine stands for, told to the garbage collector so
// that it collects dropped engines as often as their memory asks: the
// engine's own, and a log's buffer (which also holds a file descriptor).
constexpr std::int64_t engine_bytes = 8 * 1024;
constexpr std::int64_t log_bytes = 64 * 1024;

// Tells the collector of the memory a handle holds, or has given back.
void report_bytes(node_api_basic_env env, Handle &handle, std::int64_t bytes) {
  std::int64_t total = 0;
  napi_adjust_external_memory(env, bytes - handle.bytes, &total);
  handle.bytes = bytes;
}

// Frees an engine whose host dropped it without closing it, and writes and
// closes its log. A pure finalizer: it touches nothing of JavaScript, so
// Node runs it during the collection itself, not at a later turn of the
// event loop that a synchronous loop would never reach.
void finalize_handle(node_api_basic_env env, void *data, void *) {
  auto *handle = static_cast<Handle *>(data);
  live_handles().erase(handle);
  report_bytes(env, *handle, 0);
  bv_engine_free(handle->engine);  // null once closed: nothing to free
  if (handle->log != nullptr) bv_node::drop_log(handle->log);
  delete handle;
}

napi_value open_engine(napi_env env, napi_callback_info info) {
  napi_value argv[3];
  if (!arguments(env, info, 3, argv)) return nullptr;
  const char *config_text = bv_node::read_text(env, argv[0], "config");
  if (config_text == nullptr) return nullptr;
  const std::string config(config_text);  // the next read reuses the buffer
  napi_valuetype log_type = napi_undefined;
  bool cells = false;
  if (failed(env, napi_typeof(env, argv[1], &log_type)) ||
      (log_type != napi_undefined && failed(env, napi_get_value_bool(env, argv[2], &cells)))) {
    return nullptr;
  }

  BvEngine *engine = bv_engine_new(config.c_str());
  if (engine == nullptr) {
    // The text belongs to the library and lasts until this thread's next
    // call into it; napi_throw_error copies it first.
    const char *message = bv_last_error();
    napi_throw_error(env, refused_code, message != nullptr ? message : "engine creation failed");
    return nullptr;
  }
  auto handle = std::make_unique<Handle>(Handle{engine, nullptr, 0});
  if (log_type != napi_undefined) {
    const char *path = bv_node::read_text(env, argv[1], "log");
    if (path != nullptr) handle->log = bv_node::open_log(env, path, config.c_str(), cells);
    if (handle->log == nullptr) {
      bv_engine_free(engine);
      return nullptr;
    }
  }
  napi_value external = nullptr;
  if (failed(env, napi_create_external(env, handle.get(), finalize_handle, nullptr, &external))) {
    bv_engine_free(engine);
    if (handle->log != nullptr) bv_node::drop_log(handle->log);
    return nullptr;
  }
  live_handles().insert(handle.get());
  report_bytes(env, *handle, engine_bytes + (handle->log != nullptr ? log_bytes : 0));
  handle.release();  // the external owns it now, through its finalizer
  return external;
}

// The engine's answer to the call's request (handle, text), or null with an
// exception pending. Every answer is ours to release, error answers included.
Response engine_answer(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  if (!arguments(env, info, 2, argv)) return nullptr;
  Handle *handle = read_handle(env, argv[0]);
  if (handle == nullptr) return nullptr;
  if (handle->engine == nullptr) {
    napi_throw_type_error(env, nullptr, "engine is closed");
    return nullptr;
  }
  const char *text = bv_node::read_text(env, argv[1], "request");
  if (text == nullptr) return nullptr;
  Response response(bv_engine_request(handle->engine, text));
  if (response == nullptr) {
    napi_throw_error(env, nullptr, "the library answered nothing");
  } else if (handle->log != nullptr && !bv_node::log_exchange(env, handle->log, text, response.get())) {
    return nullptr;
  }
  return response;
}

napi_value request_engine(napi_env env, napi_callback_info info) {
  Response response = engine_answer(env, info);
  return response == nullptr ? nullptr : bv_node::make_text(env, response.get());
}

// The two answers of a feedback, by whether it was accepted.
constexpr const char *feedback_answers[] = {
    R"({"data":{"accepted":false},"ok":true})",
    R"({"data":{"accepted":true},"ok":true})",
};

// A boolean stands for each of the two answers of a feedback.
napi_value give_feedback(napi_env env, napi_callback_info info) {
  Response response = engine_answer(env, info);
  if (response == nullptr) return nullptr;
  const bool accepted = std::strcmp(response.get(), feedback_answers[1]) == 0;
  if (!accepted && std::strcmp(response.get(), feedback_answers[0]) != 0) {
    return bv_node::make_text(env, response.get());
  }
  napi_value result = nullptr;
  if (failed(env, napi_get_boolean(env, accepted, &result))) return nullptr;
  return result;
}

// The numbers of the last decision read, per Node environment (each worker
// thread has its own); JavaScript holds the same memory as decisionFields.
struct Instance {
  double *fields = nullptr;
  std::size_t capacity = 0;
};

// Room for a decision over 32 actions, the most a role has; were there more,
// the answer would go to JSON.parse.
constexpr std::size_t field_capacity = bv_node::decision_head_fields + 32 * bv_node::fields_per_probability;

napi_value decide(napi_env env, napi_callback_info info) {
  Response response = engine_answer(env, info);
  if (response == nullptr) return nullptr;
  Instance *instance = nullptr;
  if (failed(env, napi_get_instance_data(env, reinterpret_cast<void **>(&instance)))) return nullptr;
  bv_node::read_decision(response.get(), instance->fields, instance->capacity);
  return bv_node::make_text(env, response.get());
}

void finalize_instance(napi_env, void *data, void *) { delete static_cast<Instance *>(data); }

// Makes decisionFields and keeps its memory for decide().
bool export_fields(napi_env env, napi_value exports) {
  auto instance = std::make_unique<Instance>();
  void *memory = nullptr;
  napi_value buffer = nullptr;
  napi_value array = nullptr;
  if (failed(env, napi_create_arraybuffer(env, field_capacity * sizeof(double), &memory, &buffer)) ||
      failed(env, napi_create_typedarray(env, napi_float64_array, field_capacity, buffer, 0, &array)) ||
      failed(env, napi_set_named_property(env, exports, "decisionFields", array))) {
    return false;
  }
  // The exports object keeps the buffer alive as long as the addon is loaded.
  instance->fields = static_cast<double *>(memory);
  instance->capacity = field_capacity;
  if (failed(env, napi_set_instance_data(env, instance.get(), finalize_instance, nullptr))) return false;
  instance.release();
  return true;
}

napi_value close_engine(napi_env env, napi_callback_info info) {
  napi_value argv[1];
  if (!arguments(env, info, 1, argv)) return nullptr;
  Handle *handle = read_handle(env, argv[0]);
  if (handle == nullptr) return nullptr;
  bv_engine_free(handle->engine);
  handle->engine = nullptr;
  BvToolsLog *log = handle->log;
  handle->log = nullptr;
  report_bytes(env, *handle, 0);
  if (log != nullptr && !bv_node::close_log(env, log)) return nullptr;
  return bv_node::undefined_value(env);
}

napi_value flush_logs(napi_env env, napi_callback_info) {
  napi_value messages = nullptr;
  if (failed(env, napi_create_array(env, &messages))) return nullptr;
  std::uint32_t count = 0;
  for (const Handle *handle : live_handles()) {
    if (handle->log == nullptr) continue;
    const std::string failure = bv_node::flush_log(handle->log);
    if (failure.empty()) continue;
    napi_value text = bv_node::make_text(env, failure.c_str());
    if (text == nullptr || failed(env, napi_set_element(env, messages, count++, text))) return nullptr;
  }
  return messages;
}

// The environment ends (the process, or a worker, even one terminated):
// every log of its engines writes what waits and closes.
void close_logs_at_teardown(void *) {
  for (const Handle *handle : live_handles()) {
    auto *live = const_cast<Handle *>(handle);
    if (live->log != nullptr) bv_node::drop_log(live->log);
    live->log = nullptr;
  }
}

napi_value ping(napi_env env, napi_callback_info) { return bv_node::undefined_value(env); }

}  // namespace

NAPI_MODULE_INIT() {
  const napi_property_descriptor functions[] = {
      {"open", nullptr, open_engine, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"request", nullptr, request_engine, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"feedback", nullptr, give_feedback, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"decide", nullptr, decide, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"close", nullptr, close_engine, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"flushLogs", nullptr, flush_logs, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"tools", nullptr, bv_node::call_tool, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"toolsAsync", nullptr, bv_node::call_tool_async, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"ping", nullptr, ping, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
  };
  if (failed(env, napi_define_properties(env, exports, sizeof functions / sizeof functions[0], functions)) ||
      !export_fields(env, exports) ||
      failed(env, napi_add_env_cleanup_hook(env, close_logs_at_teardown, nullptr))) {
    return nullptr;
  }
  return exports;
}
