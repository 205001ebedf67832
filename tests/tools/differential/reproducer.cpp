/*
 * Turns calls into lines of text and back. Writing goes from reproducer_text through describe to
 * escaped; reading goes from read_reproducer to unescaped, which undoes escaped byte for byte.
 * Since newlines are escaped, a call fits on one line and the reader can work line by line.
 * Reading stops at the first bad line and gives no calls at all, with the line number in the
 * reason.
 */
#include "reproducer.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

namespace bv::differential {

namespace {

const char* kind_name(Call::Kind kind) {
  switch (kind) {
    case Call::Kind::create: return "create";
    case Call::Kind::request: return "request";
    case Call::Kind::release: return "release";
  }
  return "?";
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of an escaped text between quotes, or nothing when it is malformed.
std::optional<std::string> unescaped(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  text = text.substr(1, text.size() - 2);
  std::string bytes;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '\\') {
      bytes.push_back(text[k]);
      continue;
    }
    // A backslash with nothing after it is malformed: in "\" the last quote closes the text, so
    // nothing is left to escape.
    if (++k >= text.size()) return std::nullopt;
    switch (text[k]) {
      case '\\': bytes.push_back('\\'); break;
      case '"': bytes.push_back('"'); break;
      case 'n': bytes.push_back('\n'); break;
      case 'r': bytes.push_back('\r'); break;
      case 't': bytes.push_back('\t'); break;
      case 'x': {
        // Both digits must lie inside the quotes: in \x4 the x is at 1 and the size is 3, so 1 + 2
        // >= 3 refuses the text.
        if (k + 2 >= text.size()) return std::nullopt;
        const int high = hex_digit(text[k + 1]);
        const int low = hex_digit(text[k + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
        k += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return bytes;
}

}  // namespace

std::string escaped(std::string_view bytes) {
  std::string text = "\"";
  for (char c : bytes) {
    // Unsigned, so that bytes from 0x80 up stay positive: 0xff prints as \xff, four characters and
    // a NUL, and not as the digits of a negative int.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': text += "\\\\"; break;
      case '"': text += "\\\""; break;
      case '\n': text += "\\n"; break;
      case '\r': text += "\\r"; break;
      case '\t': text += "\\t"; break;
      default:
        if (byte < 0x20 || byte >= 0x7f) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
          text += buffer;
        } else {
          text.push_back(c);
        }
    }
  }
  return text + "\"";
}

std::string describe(const Call& call) {
  std::string line = std::string(kind_name(call.kind)) + " " + std::to_string(call.slot);
  if (call.kind != Call::Kind::release) line += " " + (call.null_text ? std::string("null") : escaped(call.text));
  return line;
}

// A note must not contain a newline, since the part after it would lack the # and be read as a
// call.
std::string reproducer_text(const std::vector<std::string>& notes, const std::vector<Call>& calls) {
  std::string text;
  for (const std::string& note : notes) text += "# " + note + "\n";
  for (const Call& call : calls) text += describe(call) + "\n";
  return text;
}

std::optional<std::vector<Call>> read_reproducer(const std::string& path, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot read " + path;
    return std::nullopt;
  }
  std::vector<Call> calls;
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind;
    Call call;
    words >> kind >> call.slot;
    const bool known = kind == "create" || kind == "request" || kind == "release";
    // The null handle is accepted for requests only, because Library::run uses the slot of the
    // other kinds as an index.
    if (!words || !known || call.slot < kNullHandle || call.slot >= kSlots ||
        (kind != "request" && call.slot == kNullHandle)) {
      why = path + ":" + std::to_string(number) + ": not a call";
      return std::nullopt;
    }
    call.kind = kind == "create" ? Call::Kind::create : kind == "request" ? Call::Kind::request : Call::Kind::release;
    if (call.kind != Call::Kind::release) {
      std::string rest;
      // The rest of the line is the text, spaces included. A missing text leaves it empty, which
      // unescaped refuses, as it does a blank after the closing quote.
      std::getline(words >> std::ws, rest);
      if (rest == "null") {
        call.null_text = true;
      } else if (std::optional<std::string> text = unescaped(rest)) {
        call.text = std::move(*text);
      } else {
        why = path + ":" + std::to_string(number) + ": malformed text";
        return std::nullopt;
      }
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

}  // namespace bv::differential
