/*
 * Reads record fields straight from JSON text, moving one TextReader forward as it goes. The
 * reader's own position says where a container stands, so the Container arguments stay unused and
 * calls must follow the order of the text. Compact layouts and strings without escapes take a
 * short path; the rest goes through the reader's general steps, which also produce the faults.
 * Strings come back as views, into the text or into a buffer of the cursor.
 */
#include <limits>

#include "bv/json/lexer.h"

#include "bv/json/describe.h"
#include "bv/protocol/cursors.h"

namespace bv {
namespace {
// A first-byte test that separates a wrong type from a malformed number: parse_number judges what
// follows.
bool starts_number(char c) { return c == '-' || (c >= '0' && c <= '9'); }

// The usual string at the reader's opening quote, one without escapes, read
// as a view of the text itself; false (nothing consumed) for any other.
bool read_plain_string(TextReader& reader, std::string_view& out) {
  const std::string_view text = reader.text();
  const std::size_t quote = reader.index();
  const std::size_t after = scan_plain_string(text, quote);
  if (after == std::string_view::npos) return false;
  reader.seek(after);
  // The scan stops just past the closing quote, so both quotes are taken off: with the opening
  // quote at 5 and `op` inside, after is 9 and the length is 9 - 5 - 2 = 2.
  out = text.substr(quote + 1, after - quote - 2);
  return true;
}

// The byte after the reader's position when the separator there is directly
// followed by more (no whitespace on either side), otherwise 0.
char after_separator(const TextReader& reader, char separator) {
  const std::string_view text = reader.text();
  const std::size_t at = reader.index();
  // The subtraction is unsigned, so the reader's position must not be past the end of the text.
  if (text.size() - at < 2 || text[at] != separator) return 0;
  return text[at + 1];
}

std::string number_fault(std::string_view what, const Number& number, std::string_view expected) {
  std::string message(what);
  message += describe_number(number);
  message += ", expected ";
  message += expected;
  return message;
}
}  // namespace

Status TextCursor::open_record(std::string_view type_name, Container&, RecordForm& form) {
  reader_.skip_whitespace();
  if (!reader_.at_end()) {
    const char c = reader_.peek();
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
  // The usual layout, with no whitespace between the members, is stepped
  // over here; anything else goes the careful way.
  if (index == 0 ? !reader_.at_end() && reader_.peek() == '"' : after_separator(reader_, ',') == '"') {
    if (index != 0) reader_.advance();
    more = true;
    // A key with escapes is not consumed here, so the reader is still at its opening quote for the
    // general parse below.
    if (read_plain_string(reader_, key)) return {};
  } else {
    BV_TRY(index == 0 ? reader_.first_member(more) : reader_.next_member(more));
    if (!more) return {};
  }
  key_.clear();
  StringRef ref;
  BV_TRY(reader_.parse_string(key_, ref));
  // The offsets in ref count from key_ when the key had escapes and from the text otherwise. A key
  // viewed in key_ lasts until key_ is next cleared.
  key = (ref.escaped ? std::string_view(key_) : reader_.text()).substr(ref.start, ref.size);
  return {};
}

Error TextCursor::key_fault(std::string message) { return reader_.fault_after_key(message); }

Status TextCursor::next_element(Container&, std::size_t index, bool& more) {
  // A value directly after the comma (or the opening bracket) is stepped to
  // here; anything else goes the careful way.
  if (index == 0) {
    // A stray comma such as `[,` also passes here, and is left for the read of the value to
    // refuse.
    if (!reader_.at_end() && reader_.peek() != ']' && !is_json_whitespace(reader_.peek())) {
      more = true;
      return {};
    }
    return reader_.first_element(more);
  }
  const char next = after_separator(reader_, ',');
  // `,]` is kept off the short path, so that next_element judges the bracket instead of it being
  // taken for the start of a value.
  if (next != 0 && next != ']' && !is_json_whitespace(next)) {
    reader_.advance();
    more = true;
    return {};
  }
  return reader_.next_element(more);
}

// Unlike the tape's version this gives no count of the elements. After the last field `]` is
// consumed, `,]` is a trailing comma, and `, 7` is trailing characters, as is a comma at the end
// of the text.
Status TextCursor::close_array_record(Container&, std::size_t) {
  // In the text a record's array form ends after its last field: a further
  // value is not read, only refused.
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
  if (reader_.peek() == ']') return reader_.fault_after_peek("trailing comma");
  return reader_.fault_after_peek("trailing characters");
}

// Leaves the reader just past the number, which is where the callers' range and type faults are
// then raised.
Status TextCursor::read_number(Number& out, std::string_view expected) {
  reader_.skip_whitespace();
  if (reader_.at_end() || !starts_number(reader_.peek())) return reader_.mismatch(expected);
  const std::size_t start = reader_.index();
  NodeKind kind = NodeKind::real;
  BV_TRY(reader_.parse_number(kind));
  // The number is worked out again from its bytes, so the kind set by parse_number is not used
  // further.
  out = number_value(reader_.text().substr(start, reader_.index() - start));
  return {};
}

Status TextCursor::read_u64(std::uint64_t& out) {
  Number number;
  BV_TRY(read_number(number, "u64"));
  switch (number.kind) {
    case NodeKind::unsigned_integer: out = number.unsigned_integer; return {};
    case NodeKind::signed_integer: return reader_.fault_reached(number_fault("invalid value: ", number, "u64"));
    default: return reader_.fault_reached(number_fault("invalid type: ", number, "u64"));
  }
}

// 4294967296 is an invalid value because it is an integer out of range, while 1.5 is an invalid
// type.
Status TextCursor::read_u32(std::uint32_t& out) {
  Number number;
  BV_TRY(read_number(number, "u32"));
  if (number.kind == NodeKind::unsigned_integer &&
      number.unsigned_integer <= std::numeric_limits<std::uint32_t>::max()) {
    out = static_cast<std::uint32_t>(number.unsigned_integer);
    return {};
  }
  if (number.kind == NodeKind::real) return reader_.fault_reached(number_fault("invalid type: ", number, "u32"));
  return reader_.fault_reached(number_fault("invalid value: ", number, "u32"));
}

Status TextCursor::read_f64(double& out) {
  Number number;
  BV_TRY(read_number(number, "f64"));
  out = number.as_double();
  return {};
}

Status TextCursor::read_bool(bool& out) {
  reader_.skip_whitespace();
  // The first letter just chooses between a wrong type and a literal; a misspelling such as `tru`
  // is left to parse_literal.
  if (reader_.at_end() || (reader_.peek() != 't' && reader_.peek() != 'f')) return reader_.mismatch("a boolean");
  NodeKind kind = NodeKind::null;
  BV_TRY(reader_.parse_literal(kind));
  out = kind == NodeKind::true_literal;
  return {};
}

Status TextCursor::read_string(std::string_view& out) {
  reader_.skip_whitespace();
  if (reader_.at_end() || reader_.peek() != '"') return reader_.mismatch("a string");
  if (read_plain_string(reader_, out)) return {};
  // Escaped values are decoded into text_, apart from key_, so reading one does not disturb the
  // view of an escaped key. The next escaped value overwrites it, so a caller that keeps the
  // string longer must copy it.
  text_.clear();
  StringRef ref;
  BV_TRY(reader_.parse_string(text_, ref));
  out = (ref.escaped ? std::string_view(text_) : reader_.text()).substr(ref.start, ref.size);
  return {};
}

}  // namespace bv
