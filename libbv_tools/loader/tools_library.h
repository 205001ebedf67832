// libbv_tools loaded on first use, for hosts that must work where it is not
// installed (bv-run, the Node addon): an engine needs only libbv, and the
// tools and the decision log need this library as well.
#pragma once

#include <bv_tools.h>

#include <string>

namespace bv_tools_loader {

struct ToolsLibrary {
  decltype(&bv_tools_call) call = nullptr;
  decltype(&bv_tools_free) free = nullptr;
  decltype(&bv_tools_log_open) log_open = nullptr;
  decltype(&bv_tools_log_stream) log_stream = nullptr;
  decltype(&bv_tools_log_migration) log_migration = nullptr;
  decltype(&bv_tools_log_write) log_write = nullptr;
  decltype(&bv_tools_log_flush) log_flush = nullptr;
  decltype(&bv_tools_log_close) log_close = nullptr;
  decltype(&bv_tools_log_error) log_error = nullptr;
  std::string failure;  // why it could not be loaded, when `call` is null
};

// Loaded once per process, by the dynamic linker's search from the calling
// program's run path, and never unloaded.
const ToolsLibrary& tools_library();

}  // namespace bv_tools_loader
