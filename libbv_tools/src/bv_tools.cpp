// The one C function of libbv_tools: names a tool and hands it the request.
// Each tool answers with its own envelope; a fault inside a tool is stopped
// here and becomes an error envelope, written as the engine writes its own.

#include "bv_tools.h"

#include <bv_evaluate/call.h>
#include <bv_migrate/call.h>
#include <bv_migrate/restore_hint.h>
#include <bv/tools_api.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

namespace {

using Tool = std::string (*)(std::string_view request);

struct Entry {
  std::string_view name;
  Tool run;
};

constexpr Entry kTools[] = {
    {"migrate", bv::migrate::call},
    {"evaluate", bv::evaluate::call},
    {"restore_hint", bv::migrate::restore_hint_call},
};

// "`migrate`, `evaluate` or `restore_hint`", from the table.
std::string tool_names() {
  std::string names;
  constexpr std::size_t count = sizeof(kTools) / sizeof(kTools[0]);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) names += i + 1 == count ? " or " : ", ";
    names += "`" + std::string(kTools[i].name) + "`";
  }
  return names;
}

char* owned(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) std::abort();
  std::memcpy(out, text.data(), text.size() + 1);
  return out;
}

std::string dispatch(std::string_view name, std::string_view request) {
  for (const Entry& tool : kTools)
    if (tool.name == name) return tool.run(request);
  return bv::error_envelope_text("unknown tool `" + std::string(name) + "`, expected " + tool_names());
}

}  // namespace

extern "C" char* bv_tools_call(const char* tool, const char* request) {
  if (tool == nullptr || request == nullptr) return nullptr;
  try {
    return owned(dispatch(tool, request));
  } catch (const std::exception& fault) {
    return owned(bv::error_envelope_text(std::string("internal fault: ") + fault.what()));
  } catch (...) {
    return owned(bv::error_envelope_text("internal fault"));
  }
}

extern "C" void bv_tools_free(char* text) { std::free(text); }
