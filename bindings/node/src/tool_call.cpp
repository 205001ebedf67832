#include "tool_call.h"

#include <tools_library.h>

#include <memory>
#include <string>

#include "napi_values.h"

namespace bv_node {

using bv_tools_loader::tools_library;

napi_value call_tool(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  if (!arguments(env, info, 2, argv)) return nullptr;
  const char *tool_text = read_text(env, argv[0], "tool");
  if (tool_text == nullptr) return nullptr;
  const std::string tool(tool_text);  // the next read reuses the buffer
  const char *request = read_text(env, argv[1], "request");
  if (request == nullptr) return nullptr;

  const auto &library = tools_library();
  if (library.call == nullptr) {
    napi_throw_error(env, nullptr, library.failure.c_str());
    return nullptr;
  }
  auto release = [&library](char *text) { library.free(text); };
  std::unique_ptr<char, decltype(release)> response(library.call(tool.c_str(), request), release);
  if (response == nullptr) {
    napi_throw_error(env, nullptr, "the tools library answered nothing");
    return nullptr;
  }
  return make_text(env, response.get());
}

}  // namespace bv_node
