// The one C function of libbv_tools: names a tool and hands it the request.
// Each tool answers with its own envelope; a fault inside a tool is stopped
// here and becomes an error envelope.

#include "bv_tools.h"

#include <bv_evaluate/call.h>
#include <bv_migrate/call.h>
#include <bv/json/writer.h>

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
};

// The message is written with the engine's own string rule, so a quote, a
// backslash or a control character in it stays readable JSON.
std::string error_envelope(std::string_view message) {
  std::string out = R"({"error":)";
  bv::append_json_string(out, message);
  out += R"(,"ok":false})";
  return out;
}

char *owned(const std::string &text) {
  char *out = static_cast<char *>(std::malloc(text.size() + 1));
  if (out == nullptr) std::abort();
  std::memcpy(out, text.data(), text.size() + 1);
  return out;
}

std::string dispatch(std::string_view name, std::string_view request) {
  for (const Entry &tool : kTools)
    if (tool.name == name) return tool.run(request);
  return error_envelope("unknown tool `" + std::string(name) + "`, expected `migrate` or `evaluate`");
}

}  // namespace

extern "C" char *bv_tools_call(const char *tool, const char *request) {
  if (tool == nullptr || request == nullptr) return nullptr;
  try {
    return owned(dispatch(tool, request));
  } catch (const std::exception &fault) {
    return owned(error_envelope(std::string("internal fault: ") + fault.what()));
  } catch (...) {
    return owned(error_envelope("internal fault"));
  }
}

extern "C" void bv_tools_free(char *text) { std::free(text); }
