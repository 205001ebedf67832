/*
 * Words a JSON value for use in messages. describe() answers literals and containers with fixed
 * text, quotes strings, and sends the remaining kinds through number_value() to
 * append_number_description(), which picks the integer or floating point form.
 */
#include "bv/json/describe.h"

#include <charconv>

#include "bv/json/writer.h"

namespace bv {

namespace {
template <class Integer>
void append_integer(std::string& out, Integer value) {
  // A 64-bit integer takes at most 20 characters, sign included. to_chars writes no terminator, so
  // the length comes from the end pointer.
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out += "integer `";
  out.append(digits, static_cast<std::size_t>(end - digits));
  out += '`';
}

void append_real(std::string& out, double value) {
  out += "floating point `";
  out += format_double(value);
  out += '`';
}
}  // namespace

std::string describe_string(std::string_view text) {
  // Only the quote and the backslash are escaped; the envelope writer escapes
  // control characters later.
  std::string out = "string \"";
  for (char c : text) {
    // The text a"b comes out as string "a\"b"; escaping the backslash too keeps an original one
    // distinct from an added one.
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

void append_number_description(std::string& out, const Number& number) {
  switch (number.kind) {
    case NodeKind::unsigned_integer: return append_integer(out, number.unsigned_integer);
    case NodeKind::signed_integer: return append_integer(out, number.signed_integer);
    default: return append_real(out, number.real);
  }
}

std::string describe(NodeKind kind, std::string_view bytes) {
  switch (kind) {
    case NodeKind::null: return "null";
    case NodeKind::false_literal: return "boolean `false`";
    case NodeKind::true_literal: return "boolean `true`";
    case NodeKind::string:
    case NodeKind::escaped_string: return describe_string(bytes);
    case NodeKind::array: return "sequence";
    case NodeKind::object: return "map";
    // Number kinds leave the switch here and have their bytes parsed below.
    default: break;
  }
  std::string out;
  append_number_description(out, number_value(bytes));
  return out;
}

}  // namespace bv
