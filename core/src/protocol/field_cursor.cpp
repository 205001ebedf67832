/*
 * Steps through records, lists and single values of a JSON text for the table-driven record
 * readers, moving the one shared reader_ forward. A record is opened first, then its members or
 * elements are asked for in turn, each value being read before the next is requested. The
 * outermost request is special: its operation name is passed over, whether it comes as an object
 * or an array. Type mismatches are reported with what was found and what was expected.
 */
#include "bv/protocol/field_cursor.h"

#include <utility>

#include "bv/json/describe.h"
#include "bv/json/lexer.h"

namespace bv {

Status FieldCursor::open_record(std::string_view type_name, Container& box, RecordForm& form) {
  reader_.skip_whitespace();
  if (!reader_.at_end()) {
    const char c = reader_.peek();
    if (c == '{' || c == '[') {
      form = c == '{' ? RecordForm::object : RecordForm::array;
      BV_TRY(reader_.enter_container());
      // The exchange clears the flag, so a record nested in the request is not taken for the
      // request itself.
      box.request = std::exchange(request_pending_, false);
      if (!box.request || form == RecordForm::object) return {};
      // The request's own array goes on after its operation name.
      bool more = false;
      BV_TRY(reader_.first_element(more));
      return reader_.skip_value();
    }
  }
  return mismatch(type_name);
}

Status FieldCursor::open_list(Container&) {
  reader_.skip_whitespace();
  if (!reader_.at_end() && reader_.peek() == '[') return reader_.enter_container();
  return mismatch("a sequence");
}

// Index 0 asks for the first member. In a request, an "op" member is skipped wherever it stands
// and the loop goes on to the following one, so {"op":"x","role":"y"} yields role at index 0. In
// other records "op" is a key like the rest. The key may view key_, which the next call clears.
Status FieldCursor::next_member(Container& box, std::size_t index, bool& more, std::string_view& key) {
  for (bool first = index == 0;; first = false) {
    BV_TRY(first ? reader_.first_member(more) : reader_.next_member(more));
    if (!more) return {};
    key_.clear();
    BV_TRY(reader_.parse_string(key_, key));
    if (!box.request || key != "op") return {};
    // The operation name, known already.
    BV_TRY(reader_.member_colon());
    BV_TRY(reader_.skip_value());
  }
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
    // The comma is passed so that the byte after it decides the fault: a closing bracket means a
    // trailing comma, anything else trailing characters.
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
    BV_TRY(reader_.skip_value());
    ++extra;
  }
  if (extra == 0) return {};
  // With 4 fields and 2 values too many, the message is given 6 and 4.
  return Error{too_many_values_message(field_count + extra, field_count)};
}

// Reads the value at hand to describe it; if that read fails, its own error is returned instead of
// the mismatch.
Error FieldCursor::mismatch(std::string_view expected) {
  std::string found;
  Status read = reader_.found_value(found);
  if (!read.ok()) return std::move(read).error();
  return closed_fault(joined({"invalid type: ", found, ", expected ", expected}));
}

Status FieldCursor::read_number(Number& out, std::string_view expected) {
  reader_.skip_whitespace();
  if (reader_.at_end() || (reader_.peek() != '-' && !is_json_digit(reader_.peek()))) return mismatch(expected);
  const std::size_t start = reader_.index();
  NodeKind kind = NodeKind::real;
  BV_TRY(reader_.parse_number(kind));
  // The value comes from the bytes parse_number passed over, from `start` up to the reader's new
  // place; the kind it reports is not used.
  out = number_value(reader_.text().substr(start, reader_.index() - start));
  return {};
}

// Writes `out` only when the number fits. With a max of 255, 300 is an invalid value, while a real
// number is an invalid type.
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
  return closed_fault(std::move(message));
}

// Integers are accepted as well and converted to double.
Status FieldCursor::read_f64(double& out) {
  Number number;
  BV_TRY(read_number(number, "f64"));
  out = number.as_double();
  return {};
}

Status FieldCursor::read_bool(bool& out) {
  reader_.skip_whitespace();
  // Only t or f goes on to parse_literal, so null is reported as a type mismatch.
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
  // Room is made only for a string that scan_plain_string does not accept. After that the capacity
  // covers the text, so this branch is not entered again for it and the clear cannot drop strings
  // decoded earlier.
  if (strings_.capacity() < text.size() && scan_plain_string(text, reader_.index()) == std::string_view::npos) {
    strings_.clear();
    strings_.reserve(text.size());
  }
  return reader_.parse_string(strings_, out);
}

}  // namespace bv
