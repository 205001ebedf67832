#include "bv/json/value.h"

#include "bv/json/writer.h"

namespace bv {

std::string describe_unsigned(std::uint64_t value) {
  return "integer `" + std::to_string(value) + "`";
}

std::string describe_signed(std::int64_t value) {
  return "integer `" + std::to_string(value) + "`";
}

std::string describe_real(double value) { return "floating point `" + format_double(value) + "`"; }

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

std::string describe(const Value& value) {
  switch (value.kind) {
    case Value::Kind::null: return "null";
    case Value::Kind::boolean: return describe_boolean(value.boolean);
    case Value::Kind::unsigned_integer: return describe_unsigned(value.unsigned_integer);
    case Value::Kind::signed_integer: return describe_signed(value.signed_integer);
    case Value::Kind::real: return describe_real(value.real);
    case Value::Kind::string: return describe_string(value.text);
    case Value::Kind::array: return "sequence";
    case Value::Kind::object: return "map";
  }
  return "null";
}

}  // namespace bv
