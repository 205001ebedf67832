// Small steps over Node-API shared by the addon's functions: failures that
// leave a JavaScript exception pending, arguments, and texts in and out.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <string>

namespace bv_node {

// True when a Node-API call failed. An exception is then pending (thrown here
// if Node-API did not throw one), and the caller returns nullptr to let it
// reach JavaScript.
bool failed(napi_env env, napi_status status);

// Reads the call's arguments into `argv`; missing ones are undefined.
bool arguments(napi_env env, napi_callback_info info, std::size_t count, napi_value *argv);

// The UTF-8 bytes of a JavaScript string (lone surrogates become U+FFFD),
// NUL-terminated, in a buffer of this thread that the next call reuses.
// Throws TypeError naming `what` when the value is not a string or holds a
// NUL character, at which the C side would stop reading. Null when an
// exception is pending.
const char *read_text(napi_env env, napi_value value, const char *what);

// A JavaScript string of the NUL-terminated UTF-8 `text`.
napi_value make_text(napi_env env, const char *text);

napi_value undefined_value(napi_env env);

}  // namespace bv_node
