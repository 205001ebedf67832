/*
 * Asks the tools library for a hint with a JSON request and cuts the hint out of the JSON answer.
 * Snapshot and configuration travel as quoted strings, not as nested objects, so append_quoted
 * escapes them first.
 */
#include "restore_hint.h"

#include <tools_library.h>

#include <cstdio>
#include <memory>

namespace bv_run {
namespace {

// A JSON string holding `text`.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

// The hint names identifiers and parameters only, which need no escapes: an
// answer of another shape gives no hint.
std::string hint_of(std::string_view answer) {
  constexpr std::string_view head = R"({"data":{"hint":")";
  constexpr std::string_view tail = R"("},"ok":true})";
  if (answer.size() < head.size() + tail.size() || !answer.starts_with(head) || !answer.ends_with(tail)) return "";
  const std::string_view hint = answer.substr(head.size(), answer.size() - head.size() - tail.size());
  return hint.find('\\') == std::string_view::npos ? std::string(hint) : "";
}

}  // namespace

std::string restore_hint(std::string_view snapshot, std::string_view config) {
  const auto& library = bv_tools_loader::tools_library();
  if (library.call == nullptr) return "";
  std::string request = R"({"snapshot":)";
  append_quoted(request, snapshot);
  request += R"(,"config":)";
  append_quoted(request, config);
  request += '}';
  // The answer goes back through the library's own free on return, after hint_of has copied the
  // hint out of it.
  auto release = [&library](char* text) { library.free(text); };
  const std::unique_ptr<char, decltype(release)> answer(library.call("restore_hint", request.c_str()), release);
  return answer == nullptr ? "" : hint_of(answer.get());
}

}  // namespace bv_run
