#include "bv/protocol/cursors.h"

#include <limits>

namespace bv {
namespace {
bool starts_number(char c) { return c == '-' || (c >= '0' && c <= '9'); }
}  // namespace

Status TextCursor::open_record(std::string_view type_name, Container&, RecordForm& form) {
  reader_.skip_whitespace();
  if (!reader_.at_end()) {
    char c = reader_.peek();
    if (c == '{' || c == '[') {
      form = c == '{' ? RecordForm::object : RecordForm::array;
      return reader_.enter_container();
    }
  }
  return reader_.mismatch(type_name);
}

Status TextCursor::open_list(Container&) {
  reader_.skip_whitespace();
  if (!reader_.at_end() && reader_.peek() == '[') return reader_.enter_container();
  return reader_.mismatch("a sequence");
}

Status TextCursor::next_member(Container&, std::size_t index, bool& more, std::string_view& key) {
  BV_TRY(index == 0 ? reader_.first_member(more) : reader_.next_member(more));
  if (!more) return {};
  BV_TRY(reader_.parse_string(key_));
  key = key_;
  return {};
}

Error TextCursor::key_fault(std::string message) {
  return reader_.fault_after_key(std::move(message));
}

Status TextCursor::next_element(Container&, std::size_t index, bool& more) {
  return index == 0 ? reader_.first_element(more) : reader_.next_element(more);
}

Status TextCursor::close_array_record(Container&, std::size_t) {
  // In the text a record's array form ends after its last field: a further
  // value is not read, only refused.
  reader_.skip_whitespace();
  if (reader_.at_end()) return reader_.fault_reached("EOF while parsing a list");
  char c = reader_.peek();
  if (c == ']') {
    reader_.advance();
    return {};
  }
  if (c != ',') return reader_.fault_after_peek("trailing characters");
  reader_.advance();
  reader_.skip_whitespace();
  if (reader_.at_end()) return reader_.fault_reached("trailing characters");
  if (reader_.peek() == ']') return reader_.fault_after_peek("trailing comma");
  return reader_.fault_after_peek("trailing characters");
}

Status TextCursor::read_u64(std::uint64_t& out) {
  reader_.skip_whitespace();
  if (reader_.at_end() || !starts_number(reader_.peek())) return reader_.mismatch("u64");
  Value number;
  BV_TRY(reader_.parse_number(number));
  switch (number.kind) {
    case Value::Kind::unsigned_integer: out = number.unsigned_integer; return {};
    case Value::Kind::signed_integer:
      return reader_.fault_reached("invalid value: " + describe(number) + ", expected u64");
    default: return reader_.fault_reached("invalid type: " + describe(number) + ", expected u64");
  }
}

Status TextCursor::read_u32(std::uint32_t& out) {
  reader_.skip_whitespace();
  if (reader_.at_end() || !starts_number(reader_.peek())) return reader_.mismatch("u32");
  Value number;
  BV_TRY(reader_.parse_number(number));
  if (number.kind == Value::Kind::unsigned_integer &&
      number.unsigned_integer <= std::numeric_limits<std::uint32_t>::max()) {
    out = static_cast<std::uint32_t>(number.unsigned_integer);
    return {};
  }
  if (number.kind == Value::Kind::real) {
    return reader_.fault_reached("invalid type: " + describe(number) + ", expected u32");
  }
  return reader_.fault_reached("invalid value: " + describe(number) + ", expected u32");
}

Status TextCursor::read_f64(double& out) {
  reader_.skip_whitespace();
  if (reader_.at_end() || !starts_number(reader_.peek())) return reader_.mismatch("f64");
  Value number;
  BV_TRY(reader_.parse_number(number));
  switch (number.kind) {
    case Value::Kind::unsigned_integer: out = static_cast<double>(number.unsigned_integer); break;
    case Value::Kind::signed_integer: out = static_cast<double>(number.signed_integer); break;
    default: out = number.real; break;
  }
  return {};
}

Status TextCursor::read_bool(bool& out) {
  reader_.skip_whitespace();
  if (reader_.at_end() || (reader_.peek() != 't' && reader_.peek() != 'f')) {
    return reader_.mismatch("a boolean");
  }
  Value literal;
  BV_TRY(reader_.parse_literal(literal));
  out = literal.boolean;
  return {};
}

Status TextCursor::read_string(std::string& out) {
  reader_.skip_whitespace();
  if (reader_.at_end() || reader_.peek() != '"') return reader_.mismatch("a string");
  return reader_.parse_string(out);
}

}  // namespace bv
