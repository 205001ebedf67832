// The hosts' tools (migrate, evaluate) of libbv_tools, loaded on first use so
// that the engine works where that library is not installed.
#pragma once

#include <node_api.h>

namespace bv_node {

// tools(tool, requestText) -> the response envelope's text. Throws Error
// when libbv_tools cannot be loaded.
napi_value call_tool(napi_env env, napi_callback_info info);

// toolsAsync(tool, requestText) -> a Promise of the envelope's text: the tool
// runs on a thread of libuv's pool while the event loop goes on.
napi_value call_tool_async(napi_env env, napi_callback_info info);

}  // namespace bv_node
