/*
 * Loads the tools library at run time and hands out its functions as a table of pointers. The
 * first call does the loading; concurrent callers wait for it, and later ones get the same result,
 * a failure included, with no retry.
 */
#include "tools_library.h"

#include <dlfcn.h>

#include <mutex>

// The file the dynamic linker looks for: the program's run path (the
// installed library folder, or the build tree) first, then its ordinary search.
#ifndef BV_TOOLS_SONAME
#define BV_TOOLS_SONAME "libbv_tools.so.1"
#endif

namespace bv_tools_loader {

namespace {

// Function is deduced from the field passed in, so the cast follows that field's type; dlsym
// checks no signature.
template <class Function>
bool resolve(void* handle, const char* name, Function& out) {
  void* address = dlsym(handle, name);
  out = reinterpret_cast<Function>(address);
  return address != nullptr;
}

}  // namespace

const ToolsLibrary& tools_library() {
  static ToolsLibrary library;
  static std::once_flag once;
  std::call_once(once, [] {
    // RTLD_NOW makes unresolved functions fail here, not at a later call.
    void* handle = dlopen(BV_TOOLS_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      library.failure = std::string("cannot load ") + BV_TOOLS_SONAME + ": " + (why != nullptr ? why : "unknown error");
      return;
    }
    // Filled aside and copied only when complete, so after a missing function `call` is still
    // null.
    ToolsLibrary found;
    // The chain stops at the first missing name, so dlerror below describes that one.
    if (!resolve(handle, "bv_tools_call", found.call) || !resolve(handle, "bv_tools_free", found.free) ||
        !resolve(handle, "bv_tools_log_open", found.log_open) ||
        !resolve(handle, "bv_tools_log_stream", found.log_stream) ||
        !resolve(handle, "bv_tools_log_migration", found.log_migration) ||
        !resolve(handle, "bv_tools_log_write", found.log_write) ||
        !resolve(handle, "bv_tools_log_flush", found.log_flush) ||
        !resolve(handle, "bv_tools_log_close", found.log_close) ||
        !resolve(handle, "bv_tools_log_error", found.log_error)) {
      const char* why = dlerror();
      library.failure = std::string(BV_TOOLS_SONAME) +
                        " is not a usable bv tools library: " + (why != nullptr ? why : "a function is missing");
      return;
    }
    library = found;
  });
  return library;
}

}  // namespace bv_tools_loader
