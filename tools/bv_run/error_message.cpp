/*
 * Cuts the message out of an error envelope and resolves its JSON escapes for printing. The
 * envelope is recognised by its fixed two ends rather than by parsing, so one with other spacing
 * or another key order comes back whole, as any other text does.
 */
#include "error_message.h"

#include <cstddef>

namespace bv_run {

namespace {

constexpr std::string_view error_prefix = R"({"error":")";
constexpr std::string_view error_suffix = R"(","ok":false})";

// The ranges choose the number of bytes: 0xE9 gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9. The
// largest code unescape can pass is 0x10FFFF, which fits the four-byte form.
void append_utf8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool read_hex4(std::string_view text, std::size_t at, unsigned long& value) {
  if (at + 4 > text.size()) {
    return false;
  }
  value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<unsigned long>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<unsigned long>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<unsigned long>(c - 'A' + 10);
    } else {
      return false;
    }
  }
  return true;
}

// The contents of a JSON string, escapes resolved. Anything malformed is
// kept as written: this only serves to print messages.
std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    const char e = text[++i];
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        unsigned long code = 0;
        if (!read_hex4(text, i + 1, code)) {
          // Only the two characters are kept here; what follows them is read by the next rounds of
          // the loop.
          out += "\\u";
          break;
        }
        i += 4;
        unsigned long low = 0;
        if (code >= 0xD800 && code < 0xDC00 && i + 2 < text.size() && text[i + 1] == '\\' && text[i + 2] == 'u' &&
            read_hex4(text, i + 3, low) && low >= 0xDC00 && low < 0xE000) {
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        append_utf8(out, code);
        break;
      }
      default: out += e; break;  // \" \\ \/
    }
  }
  return out;
}

}  // namespace

std::string error_message(std::string_view t) {
  // The length test keeps the two ends from sharing the quote in {"error":","ok":false}, for which
  // the length passed to substr would wrap around.
  if (t.size() >= error_prefix.size() + error_suffix.size() && t.starts_with(error_prefix) &&
      t.ends_with(error_suffix)) {
    return unescape(t.substr(error_prefix.size(), t.size() - error_prefix.size() - error_suffix.size()));
  }
  return std::string(t);
}

}  // namespace bv_run
