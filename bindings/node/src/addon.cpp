// The native half of the Node.js binding: functions over the C interfaces of
// libbv and libbv_tools, exported to JavaScript.
//
//   open(configText)        -> handle (throws code "BV_ENGINE_REFUSED")
//   request(handle, text)   -> the response text
//   close(handle)           -> undefined; a second close does nothing
//   tools(tool, text)       -> the tool's response envelope (tools_library.cpp)
//   ping()                  -> undefined; the cost of a call into the addon
//
// A handle is an empty object wrapping the engine, which it owns until close()
// or, if the host never calls it, until the garbage collector finalizes it. JSON and
// EngineError are the JavaScript half's business.
#include <bv.h>
#include <node_api.h>

#include <memory>

#include "napi_values.h"
#include "tools_library.h"

namespace {

using bv_node::arguments;
using bv_node::failed;

// What a handle holds: the engine, or null once it is closed. It lives until
// the finalizer, so that a closed handle is still known to be closed.
struct Handle {
  BvEngine *engine;
};

// Marks the handles made here, so that no other object passes for one.
constexpr napi_type_tag handle_tag = {0x62762d6e6f64652dULL, 0x68616e646c650001ULL};

// The code of the error that open() throws when the library refuses the
// configuration; the JavaScript half turns it into an EngineError.
constexpr const char *refused_code = "BV_ENGINE_REFUSED";

struct ResponseDeleter {
  void operator()(char *response) const { bv_string_free(response); }
};
using Response = std::unique_ptr<char, ResponseDeleter>;

Handle *read_handle(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  if (failed(env, napi_typeof(env, value, &type))) return nullptr;
  bool tagged = false;
  if (type == napi_object && failed(env, napi_check_object_type_tag(env, value, &handle_tag, &tagged))) {
    return nullptr;
  }
  if (!tagged) {
    napi_throw_type_error(env, nullptr, "not an engine handle");
    return nullptr;
  }
  void *data = nullptr;
  if (failed(env, napi_unwrap(env, value, &data))) return nullptr;
  return static_cast<Handle *>(data);
}

// Frees an engine whose host dropped it without closing it.
void finalize_handle(napi_env, void *data, void *) {
  auto *handle = static_cast<Handle *>(data);
  bv_engine_free(handle->engine);  // null once closed: nothing to free
  delete handle;
}

napi_value open_engine(napi_env env, napi_callback_info info) {
  napi_value argv[1];
  if (!arguments(env, info, 1, argv)) return nullptr;
  const char *config = bv_node::read_text(env, argv[0], "config");
  if (config == nullptr) return nullptr;

  BvEngine *engine = bv_engine_new(config);
  if (engine == nullptr) {
    // The text belongs to the library and lasts until this thread's next
    // call into it; napi_throw_error copies it first.
    const char *message = bv_last_error();
    napi_throw_error(env, refused_code, message != nullptr ? message : "engine creation failed");
    return nullptr;
  }
  auto handle = std::make_unique<Handle>(Handle{engine});
  napi_value object = nullptr;
  if (failed(env, napi_create_object(env, &object)) ||
      failed(env, napi_wrap(env, object, handle.get(), finalize_handle, nullptr, nullptr))) {
    bv_engine_free(engine);
    return nullptr;
  }
  handle.release();  // the object owns it now, through its finalizer
  if (failed(env, napi_type_tag_object(env, object, &handle_tag))) return nullptr;
  return object;
}

napi_value request_engine(napi_env env, napi_callback_info info) {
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

  // Every response is ours to release, error responses included: it is
  // copied into a JavaScript string and freed on every path.
  Response response(bv_engine_request(handle->engine, text));
  return bv_node::make_text(env, response.get());
}

napi_value close_engine(napi_env env, napi_callback_info info) {
  napi_value argv[1];
  if (!arguments(env, info, 1, argv)) return nullptr;
  Handle *handle = read_handle(env, argv[0]);
  if (handle == nullptr) return nullptr;
  bv_engine_free(handle->engine);
  handle->engine = nullptr;
  return bv_node::undefined_value(env);
}

napi_value ping(napi_env env, napi_callback_info) { return bv_node::undefined_value(env); }

}  // namespace

NAPI_MODULE_INIT() {
  const napi_property_descriptor functions[] = {
      {"open", nullptr, open_engine, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"request", nullptr, request_engine, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"close", nullptr, close_engine, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"tools", nullptr, bv_node::call_tool, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
      {"ping", nullptr, ping, nullptr, nullptr, nullptr, napi_enumerable, nullptr},
  };
  if (failed(env, napi_define_properties(env, exports, sizeof functions / sizeof functions[0], functions))) {
    return nullptr;
  }
  return exports;
}
