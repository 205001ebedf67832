// The classes of bytes that JSON's grammar tells apart.
#pragma once

namespace bv {

inline bool is_json_digit(char c) { return c >= '0' && c <= '9'; }

// The four whitespace bytes of JSON. Each is at most a space, which most
// bytes are not, so one comparison usually decides.
inline bool is_json_whitespace(char c) {
  return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\n' || c == '\t' || c == '\r');
}

}  // namespace bv
