#include "napi_values.h"

#include <cstring>

namespace bv_node {

bool failed(napi_env env, napi_status status) {
  if (status == napi_ok) return false;
  // The error info must be read before any other Node-API call replaces it.
  const napi_extended_error_info *info = nullptr;
  napi_get_last_error_info(env, &info);
  const char *message =
      info != nullptr && info->error_message != nullptr ? info->error_message : "Node-API call failed";
  bool pending = false;
  napi_is_exception_pending(env, &pending);
  if (!pending) napi_throw_error(env, nullptr, message);
  return true;
}

bool arguments(napi_env env, napi_callback_info info, std::size_t count, napi_value *argv) {
  std::size_t given = count;
  return !failed(env, napi_get_cb_info(env, info, &given, argv, nullptr, nullptr));
}

namespace {

// A UTF-8 character takes at most four bytes. When the copy leaves at least
// that much room unused, Node-API did not stop early for want of space.
constexpr std::size_t longest_character = 4;

bool throw_type_error(napi_env env, const char *what, const char *problem) {
  napi_throw_type_error(env, nullptr, (std::string(what) + problem).c_str());
  return false;
}

}  // namespace

const char *read_text(napi_env env, napi_value value, const char *what) {
  // Requests are copied on every call: one buffer per thread keeps that
  // copy free of allocation once it has grown to the usual size.
  thread_local std::string buffer(1024, '\0');
  std::size_t length = 0;
  napi_status status = napi_get_value_string_utf8(env, value, buffer.data(), buffer.size() + 1, &length);
  if (status == napi_string_expected) {
    throw_type_error(env, what, " must be a string");
    return nullptr;
  }
  if (failed(env, status)) return nullptr;
  if (length + longest_character > buffer.size()) {
    if (failed(env, napi_get_value_string_utf8(env, value, nullptr, 0, &length))) return nullptr;
    buffer.resize(length);
    if (failed(env, napi_get_value_string_utf8(env, value, buffer.data(), length + 1, &length))) return nullptr;
  }
  if (std::memchr(buffer.data(), '\0', length) != nullptr) {
    throw_type_error(env, what, " contains a NUL character");
    return nullptr;
  }
  // Node-API ended the copy with a NUL at `length`.
  return buffer.data();
}

napi_value make_text(napi_env env, const char *text) {
  napi_value result = nullptr;
  if (failed(env, napi_create_string_utf8(env, text, std::strlen(text), &result))) return nullptr;
  return result;
}

napi_value undefined_value(napi_env env) {
  napi_value undefined = nullptr;
  napi_get_undefined(env, &undefined);
  return undefined;
}

}  // namespace bv_node
