#include "bv/json_writer.h"

#include "bv/json_scan.h"

#include <charconv>
#include <cstring>

namespace bv {

namespace {

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Appends bytes to the string with one size change.
char* grow(std::string& out, std::size_t count) {
  const std::size_t old = out.size();
  out.resize(old + count);
  return out.data() + old;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  const std::size_t plain = plain_run_end(text, 0);
  if (plain == text.size()) {
    // The usual case: nothing to escape.
    char* p = grow(out, text.size() + 2);
    *p++ = '"';
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '"';
    return;
  }
  out.push_back('"');
  append_json_string_content(out, text);
  out.push_back('"');
}

void append_json_string_content(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t plain = plain_run_end(text, 0);
  std::size_t run = 0;
  for (std::size_t k = plain; k < text.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(text[k]);
    if (!needs_escape(c)) continue;
    out.append(text.data() + run, k - run);
    run = k + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        char* p = grow(out, 6);
        std::memcpy(p, "\\u00", 4);
        p[4] = kHex[c >> 4];
        p[5] = kHex[c & 0xF];
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
}

void append_double(std::string& out, double value) {
  // Shortest round-trip digits come from the scientific form "d.ddde±XX".
  char scientific[40];
  auto result = std::to_chars(scientific, scientific + sizeof scientific, value,
                              std::chars_format::scientific);
  const char* p = scientific;
  const char* end = result.ptr;
  char text[48];  // at most 17 digits, 15 zeros of padding, sign, point and exponent
  char* q = text;
  if (*p == '-') {
    *q++ = '-';
    ++p;
  }
  char digits[24];
  int count = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);

  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      *q++ = '0';
      *q++ = '.';
      for (int k = 0; k < -exponent - 1; ++k) *q++ = '0';
      std::memcpy(q, digits, static_cast<std::size_t>(count));
      q += count;
    } else {
      const int integer_digits = exponent + 1;
      if (count <= integer_digits) {
        std::memcpy(q, digits, static_cast<std::size_t>(count));
        q += count;
        for (int k = count; k < integer_digits; ++k) *q++ = '0';
        *q++ = '.';
        *q++ = '0';
      } else {
        std::memcpy(q, digits, static_cast<std::size_t>(integer_digits));
        q += integer_digits;
        *q++ = '.';
        std::memcpy(q, digits + integer_digits, static_cast<std::size_t>(count - integer_digits));
        q += count - integer_digits;
      }
    }
  } else {
    *q++ = digits[0];
    if (count > 1) {
      *q++ = '.';
      std::memcpy(q, digits + 1, static_cast<std::size_t>(count - 1));
      q += count - 1;
    }
    *q++ = 'e';
    *q++ = exponent < 0 ? '-' : '+';
    q = std::to_chars(q, text + sizeof text, exponent < 0 ? -exponent : exponent).ptr;
  }
  out.append(text, static_cast<std::size_t>(q - text));
}

std::string format_double(double value) {
  std::string out;
  append_double(out, value);
  return out;
}

void JsonWriter::key(std::string_view name) {
  // Keys are the documents' own field names: plain ASCII that needs no escape.
  separate();
  char* p = grow(out_, name.size() + 3);
  *p++ = '"';
  std::memcpy(p, name.data(), name.size());
  p[name.size()] = '"';
  p[name.size() + 1] = ':';
}

void JsonWriter::string(std::string_view text) {
  separate();
  append_json_string(out_, text);
}

void JsonWriter::boolean(bool value) {
  separate();
  if (value) {
    out_.append("true", 4);
  } else {
    out_.append("false", 5);
  }
}

void JsonWriter::uint(std::uint64_t value) {
  separate();
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
}

void JsonWriter::real(double value) {
  separate();
  append_double(out_, value);
}

}  // namespace bv
