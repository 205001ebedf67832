#include "tool_call.h"

#include <tools_library.h>

#include <memory>
#include <string>

#include "napi_values.h"

namespace bv_node {

using bv_tools_loader::tools_library;

namespace {

struct ToolsText {
  void operator()(char *text) const { tools_library().free(text); }
};
using Answer = std::unique_ptr<char, ToolsText>;

// The tool's name and request, read from the call's two arguments; false
// with an exception pending.
bool read_tool_call(napi_env env, napi_callback_info info, std::string &tool, std::string &request) {
  napi_value argv[2];
  if (!arguments(env, info, 2, argv)) return false;
  const char *tool_text = read_text(env, argv[0], "tool");
  if (tool_text == nullptr) return false;
  tool = tool_text;  // the next read reuses the buffer
  const char *request_text = read_text(env, argv[1], "request");
  if (request_text == nullptr) return false;
  request = request_text;
  return true;
}

// The library, or null with an Error thrown when it cannot be loaded.
const bv_tools_loader::ToolsLibrary *loaded_library(napi_env env) {
  const auto &library = tools_library();
  if (library.call != nullptr) return &library;
  napi_throw_error(env, nullptr, library.failure.c_str());
  return nullptr;
}

// One tool call on a thread of libuv's pool, its answer handed to a promise.
struct ToolWork {
  std::string tool;
  std::string request;
  Answer answer;
  napi_deferred deferred = nullptr;
  napi_async_work work = nullptr;
};

void run_tool(napi_env, void *data) {
  auto *job = static_cast<ToolWork *>(data);
  job->answer.reset(tools_library().call(job->tool.c_str(), job->request.c_str()));
}

// Back on the JavaScript thread: settles the promise and frees the work.
void settle_tool(napi_env env, napi_status status, void *data) {
  std::unique_ptr<ToolWork> job(static_cast<ToolWork *>(data));
  napi_value outcome = nullptr;
  const char *failure = status != napi_ok       ? "the tool call was cancelled"
                        : job->answer == nullptr ? "the tools library answered nothing"
                                                 : nullptr;
  if (failure == nullptr) {
    outcome = make_text(env, job->answer.get());
    if (outcome != nullptr) napi_resolve_deferred(env, job->deferred, outcome);
  } else {
    napi_value message = make_text(env, failure);
    if (message != nullptr && napi_create_error(env, nullptr, message, &outcome) == napi_ok)
      napi_reject_deferred(env, job->deferred, outcome);
  }
  napi_delete_async_work(env, job->work);
}

}  // namespace

napi_value call_tool(napi_env env, napi_callback_info info) {
  std::string tool;
  std::string request;
  if (!read_tool_call(env, info, tool, request)) return nullptr;
  const auto *library = loaded_library(env);
  if (library == nullptr) return nullptr;
  Answer response(library->call(tool.c_str(), request.c_str()));
  if (response == nullptr) {
    napi_throw_error(env, nullptr, "the tools library answered nothing");
    return nullptr;
  }
  return make_text(env, response.get());
}

napi_value call_tool_async(napi_env env, napi_callback_info info) {
  auto job = std::make_unique<ToolWork>();
  if (!read_tool_call(env, info, job->tool, job->request) || loaded_library(env) == nullptr) return nullptr;
  napi_value promise = nullptr;
  napi_value name = make_text(env, "bv-tool");
  if (name == nullptr || failed(env, napi_create_promise(env, &job->deferred, &promise)) ||
      failed(env, napi_create_async_work(env, nullptr, name, run_tool, settle_tool, job.get(), &job->work))) {
    return nullptr;
  }
  if (failed(env, napi_queue_async_work(env, job->work))) {
    napi_delete_async_work(env, job->work);
    return nullptr;
  }
  job.release();  // settle_tool owns it now
  return promise;
}

}  // namespace bv_node
