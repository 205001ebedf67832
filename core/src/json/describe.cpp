#include "bv/json/describe.h"

#include <charconv>

#include "bv/error.h"
#include "bv/json/writer.h"

namespace bv {

namespace {
template <class Integer>
std::string describe_integer(Integer value) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return joined({"integer `", std::string_view(digits, static_cast<std::size_t>(end - digits)), "`"});
}
}  // namespace

std::string describe_unsigned(std::uint64_t value) { return describe_integer(value); }

std::string describe_signed(std::int64_t value) { return describe_integer(value); }

std::string describe_real(double value) { return joined({"floating point `", format_double(value), "`"}); }

std::string describe_boolean(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

std::string describe_string(std::string_view text) {
  // Only the quote and the backslash are escaped; the envelope writer escapes
  // control characters later.
  std::string out = "string \"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string describe_number(const Number& number) {
  switch (number.kind) {
    case NodeKind::unsigned_integer: return describe_unsigned(number.unsigned_integer);
    case NodeKind::signed_integer: return describe_signed(number.signed_integer);
    default: return describe_real(number.real);
  }
}

std::string describe(const Document& document, const Node& node) {
  switch (node.kind()) {
    case NodeKind::null: return "null";
    case NodeKind::false_literal: return describe_boolean(false);
    case NodeKind::true_literal: return describe_boolean(true);
    case NodeKind::unsigned_integer:
    case NodeKind::signed_integer:
    case NodeKind::real: return describe_number(number_value(document.bytes(node)));
    case NodeKind::string:
    case NodeKind::escaped_string: return describe_string(document.bytes(node));
    case NodeKind::array: return "sequence";
    case NodeKind::object: return "map";
  }
  return "null";
}

}  // namespace bv
