#include "bv/protocol/field_cursor.h"

#include <utility>

#include "bv/json/describe.h"
#include "bv/json/lexer.h"

namespace bv {

void FieldCursor::enter_request(RecordForm form, std::size_t op_key) {
  request_pending_ = true;
  request_form_ = form;
  op_key_ = op_key;
  request_from_first_ = form == RecordForm::object && reader_.index() < op_key;
}

Status FieldCursor::open_record(std::string_view type_name, Container& box, RecordForm& form) {
  if (request_pending_) {
    request_pending_ = false;
    box.request = true;
    form = request_form_;
    return {};
  }
  reader_.skip_whitespace();
  if (!reader_.at_end()) {
    const char c = reader_.peek();
    if (c == '{' || c == '[') {
      form = c == '{' ? RecordForm::object : RecordForm::array;
      return reader_.enter_container();
    }
  }
  return mismatch(type_name);
}

Status FieldCursor::open_list(Container&) {
  reader_.skip_whitespace();
  if (!reader_.at_end() && reader_.peek() == '[') return reader_.enter_container();
  return mismatch("a sequence");
}

Status FieldCursor::read_key(std::string_view& key) {
  key_.clear();
  return reader_.parse_string(key_, key);
}

Status FieldCursor::next_member(Container& box, std::size_t index, bool& more, std::string_view& key) {
  while (box.request) {
    BV_TRY(std::exchange(request_from_first_, false) ? reader_.first_member(more) : reader_.next_member(more));
    if (!more) return {};
    const std::size_t at = reader_.index();
    BV_TRY(read_key(key));
    if (key != "op") return {};
    if (at != op_key_) return reader_.fault_after_key("duplicate field `op`");
    // The operation name, read already.
    BV_TRY(reader_.member_colon());
    BV_TRY(skip_value());
  }
  BV_TRY(index == 0 ? reader_.first_member(more) : reader_.next_member(more));
  if (!more) return {};
  return read_key(key);
}

Status FieldCursor::next_element(Container& box, std::size_t index, bool& more) {
  // The request's own array goes on after its operation name.
  return index == 0 && !box.request ? reader_.first_element(more) : reader_.next_element(more);
}

Status FieldCursor::close_array_record(Container&, std::size_t field_count) {
  if (faults_ == FieldFaults::placed) {
    // A configuration's record ends after its last field: a further value is
    // not read, only refused.
    reader_.skip_whitespace();
    if (reader_.at_end()) return reader_.fault_reached("EOF while parsing a list");
    const char c = reader_.peek();
    if (c == ']') {
      reader_.advance();
      return {};
    }
    if (c != ',') return reader_.fault_after_peek("trailing characters");
    reader_.advance();
    reader_.skip_whitespace();
    if (reader_.at_end()) return reader_.fault_reached("trailing characters");
    return reader_.fault_after_peek(reader_.peek() == ']' ? "trailing comma" : "trailing characters");
  }
  // Values beyond the record's fields are read for their grammar and counted.
  std::size_t extra = 0;
  for (;;) {
    bool more = false;
    BV_TRY(reader_.next_element(more));
    if (!more) break;
    BV_TRY(skip_value());
    ++extra;
  }
  if (extra == 0) return {};
  return field_fault(too_many_values_message(field_count + extra, field_count));
}

Status FieldCursor::skip_value() {
  // Plain scalars are stepped over; anything else is read whole.
  reader_.skip_whitespace();
  if (!reader_.at_end()) {
    const std::string_view text = reader_.text();
    const std::size_t at = reader_.index();
    const char c = text[at];
    std::size_t after = std::string_view::npos;
    if (c == '"') {
      after = scan_plain_string(text, at);
    } else if (c == 'n' || c == 't' || c == 'f') {
      NodeKind kind = NodeKind::null;
      if (const std::size_t size = scan_plain_literal(text, at, kind); size != 0) after = at + size;
    } else if (PlainNumber number; scan_plain_number(text.data() + at, text.data() + text.size(), number)) {
      after = static_cast<std::size_t>(number.end - text.data());
    }
    if (after != std::string_view::npos) {
      reader_.seek(after);
      return {};
    }
  }
  return read_whole_value();
}

// Arrays and objects that no field takes (an unknown member's value, extra
// array values) and values described in a type fault go through the tree
// reader's loop, which checks their grammar
// and nesting exactly as everywhere else; its nodes are dropped at once.
// Requests never keep a tree.
Status FieldCursor::read_whole_value() {
  skipped_.nodes.clear();
  skipped_.arena.clear();
  return reader_.parse_value();
}

Error FieldCursor::field_fault(std::string message) {
  Status text = text_fault();
  if (!text.ok()) return std::move(text).error();
  return Error{std::move(message)};
}

// Every byte before a field fault was read without a fault of the text, so
// the text's first fault, if it has one, lies beyond it: a fresh reading of
// the text's grammar alone finds it, a second "op" in the request's own
// object counting as one.
Status FieldCursor::text_fault() {
  TextReader reader(reader_.text(), &skipped_);
  skipped_.nodes.clear();
  skipped_.arena.clear();
  if (op_key_ == std::string_view::npos) {
    BV_TRY(reader.parse_value());
    return reader.finish();
  }
  reader.skip_whitespace();
  BV_TRY(reader.enter_container());
  bool more = false;
  BV_TRY(reader.first_member(more));
  while (more) {
    const std::size_t at = reader.index();
    std::string_view key;
    key_.clear();
    BV_TRY(reader.parse_string(key_, key));
    if (key == "op" && at != op_key_) return reader.fault_after_key("duplicate field `op`");
    BV_TRY(reader.member_colon());
    skipped_.nodes.clear();
    skipped_.arena.clear();
    BV_TRY(reader.parse_value());
    BV_TRY(reader.next_member(more));
  }
  return reader.finish();
}

Error FieldCursor::mismatch(std::string_view expected) {
  reader_.skip_whitespace();
  if (faults_ == FieldFaults::placed) return reader_.mismatch(expected);
  if (reader_.at_end()) return reader_.fault_reached("EOF while parsing a value");
  // A string without escapes is described straight from the text; any
  // other value is read whole first.
  const std::string_view text = reader_.text();
  const std::size_t at = reader_.index();
  std::string found;
  if (const std::size_t after = text[at] == '"' ? scan_plain_string(text, at) : std::string_view::npos;
      after != std::string_view::npos) {
    reader_.seek(after);
    found = describe_string(text.substr(at + 1, after - at - 2));
  } else {
    Status read = read_whole_value();
    if (!read.ok()) return std::move(read).error();
    found = describe(skipped_, skipped_.nodes[0]);
  }
  return field_fault(joined({"invalid type: ", found, ", expected ", expected}));
}

Status FieldCursor::read_number(Number& out, std::string_view expected) {
  reader_.skip_whitespace();
  if (reader_.at_end() || (reader_.peek() != '-' && !is_json_digit(reader_.peek()))) return mismatch(expected);
  const std::string_view text = reader_.text();
  const std::size_t start = reader_.index();
  const char* const begin = text.data() + start;
  if (PlainNumber number; scan_plain_number(begin, text.data() + text.size(), number)) {
    reader_.seek(static_cast<std::size_t>(number.end - text.data()));
    out.kind = number.kind;
    out.unsigned_integer = number.digits;
    out.signed_integer = static_cast<std::int64_t>(0 - number.digits);  // digits of a real may wrap
    out.real = plain_number_value(std::string_view(begin, static_cast<std::size_t>(number.end - begin)), number);
    return {};
  }
  NodeKind kind = NodeKind::real;
  BV_TRY(reader_.parse_number(kind));
  out = number_value(text.substr(start, reader_.index() - start));
  return {};
}

Status FieldCursor::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  Number number;
  BV_TRY(read_number(number, expected));
  if (number.kind == NodeKind::unsigned_integer && number.unsigned_integer <= max) {
    out = number.unsigned_integer;
    return {};
  }
  // Room for the longest description, that of a double.
  std::string message;
  message.reserve(sizeof "invalid value: " + 56 + expected.size());
  message += number.kind == NodeKind::real ? "invalid type: " : "invalid value: ";
  append_number_description(message, number);
  message += ", expected ";
  message += expected;
  return value_fault(std::move(message));
}

Status FieldCursor::read_f64(double& out) {
  Number number;
  BV_TRY(read_number(number, "f64"));
  out = number.as_double();
  return {};
}

Status FieldCursor::read_bool(bool& out) {
  reader_.skip_whitespace();
  if (reader_.at_end() || (reader_.peek() != 't' && reader_.peek() != 'f')) return mismatch("a boolean");
  NodeKind kind = NodeKind::null;
  BV_TRY(reader_.parse_literal(kind));
  out = kind == NodeKind::true_literal;
  return {};
}

Status FieldCursor::read_string(std::string_view& out) {
  reader_.skip_whitespace();
  if (reader_.at_end() || reader_.peek() != '"') return mismatch("a string");
  // No string decodes to more bytes than its text has: with room for the
  // whole text the buffer never moves, and earlier views stay valid.
  const std::string_view text = reader_.text();
  if (strings_.capacity() < text.size() && scan_plain_string(text, reader_.index()) == std::string_view::npos) {
    strings_.clear();
    strings_.reserve(text.size());
  }
  return reader_.parse_string(strings_, out);
}

}  // namespace bv
