#include "tools_library.h"

#include <bv_tools.h>
#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <string>

#include "napi_values.h"

// The file the dynamic linker looks for: the addon's run path (the installed
// library folder, or the build tree) first, then its ordinary search.
#ifndef BV_TOOLS_SONAME
#define BV_TOOLS_SONAME "libbv_tools.so.1"
#endif

namespace bv_node {
namespace {

struct ToolsLibrary {
  decltype(&bv_tools_call) call = nullptr;
  decltype(&bv_tools_free) free = nullptr;
  std::string failure;  // why it could not be loaded, when `call` is null
};

// Loaded once per process and never unloaded: engines of every worker
// thread may use it at any time.
const ToolsLibrary &tools_library() {
  static ToolsLibrary library;
  static std::once_flag once;
  std::call_once(once, [] {
    void *handle = dlopen(BV_TOOLS_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char *why = dlerror();
      library.failure = std::string("cannot load ") + BV_TOOLS_SONAME + ": " + (why != nullptr ? why : "unknown error");
      return;
    }
    library.call = reinterpret_cast<decltype(&bv_tools_call)>(dlsym(handle, "bv_tools_call"));
    library.free = reinterpret_cast<decltype(&bv_tools_free)>(dlsym(handle, "bv_tools_free"));
    if (library.call == nullptr || library.free == nullptr) {
      library.call = nullptr;
      library.failure = std::string(BV_TOOLS_SONAME) + " lacks bv_tools_call or bv_tools_free";
    }
  });
  return library;
}

}  // namespace

napi_value call_tool(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  if (!arguments(env, info, 2, argv)) return nullptr;
  const char *tool_text = read_text(env, argv[0], "tool");
  if (tool_text == nullptr) return nullptr;
  const std::string tool(tool_text);  // the next read reuses the buffer
  const char *request = read_text(env, argv[1], "request");
  if (request == nullptr) return nullptr;

  const ToolsLibrary &library = tools_library();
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
