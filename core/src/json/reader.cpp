#include "bv/json/reader.h"

#include "bv/json/scan.h"

#include <charconv>
#include <cstring>
#include <system_error>

namespace bv {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Decimal exponent of the first significant digit of a number; only its
// sign matters to the caller, who knows the digits are not all zero.
std::int64_t leading_exponent(std::string_view integer, std::string_view fraction,
                              std::int64_t exponent) {
  for (std::size_t p = 0; p < integer.size(); ++p) {
    if (integer[p] != '0') return exponent + static_cast<std::int64_t>(integer.size() - 1 - p);
  }
  for (std::size_t q = 0; q < fraction.size(); ++q) {
    if (fraction[q] != '0') return exponent - static_cast<std::int64_t>(q + 1);
  }
  return exponent;
}

}  // namespace

void append_position(std::string& message, std::string_view text, std::size_t index) {
  if (index > text.size()) index = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < index; ++k) {
    if (text[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  char digits[24];
  message += " at line ";
  message.append(digits, std::to_chars(digits, digits + sizeof digits, line).ptr);
  message += " column ";
  message.append(digits, std::to_chars(digits, digits + sizeof digits, index - line_start).ptr);
}

Error TextReader::fault_at(std::size_t index, std::string message) const {
  append_position(message, text_, index);
  return Error{std::move(message)};
}

Status TextReader::enter_container() {
  if (depth_ >= kMaxDepth) return fault_after_peek("recursion limit exceeded");
  ++depth_;
  ++i_;
  return {};
}

Status TextReader::parse_literal(Value& out) {
  std::string_view word;
  switch (peek()) {
    case 'n': word = "null"; out.kind = Value::Kind::null; break;
    case 't': word = "true"; out.kind = Value::Kind::boolean; out.boolean = true; break;
    default: word = "false"; out.kind = Value::Kind::boolean; out.boolean = false; break;
  }
  ++i_;
  for (std::size_t k = 1; k < word.size(); ++k) {
    if (at_end()) return fault_reached("EOF while parsing a value");
    char c = text_[i_++];
    if (c != word[k]) return fault_reached("expected ident");
  }
  return {};
}

Status TextReader::parse_number(Value& out) {
  const std::size_t start = i_;
  bool negative = false;
  if (text_[i_] == '-') {
    negative = true;
    ++i_;
  }
  if (at_end()) return fault_reached("EOF while parsing a value");
  const std::size_t integer_start = i_;
  char first = text_[i_++];
  if (first == '0') {
    if (!at_end() && is_digit(peek())) return fault_after_peek("invalid number");
  } else if (first >= '1' && first <= '9') {
    while (!at_end() && is_digit(peek())) ++i_;
  } else {
    return fault_reached("invalid number");
  }
  const std::size_t integer_end = i_;

  bool is_real = false;
  if (!at_end() && peek() == '.') {
    is_real = true;
    ++i_;
    if (at_end()) return fault_reached("EOF while parsing a value");
    if (!is_digit(peek())) return fault_after_peek("invalid number");
    while (!at_end() && is_digit(peek())) ++i_;
  }
  const std::size_t mantissa_end = i_;

  std::int64_t exponent = 0;
  bool exponent_overflow = false;
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    is_real = true;
    ++i_;
    bool negative_exponent = false;
    if (!at_end() && (peek() == '+' || peek() == '-')) {
      negative_exponent = peek() == '-';
      ++i_;
    }
    if (at_end()) return fault_reached("EOF while parsing a value");
    char digit = text_[i_++];
    if (!is_digit(digit)) return fault_reached("invalid number");
    std::int64_t counter = digit - '0';
    bool mantissa_zero = true;
    for (std::size_t k = integer_start; k < mantissa_end; ++k) {
      if (text_[k] != '0' && text_[k] != '.') {
        mantissa_zero = false;
        break;
      }
    }
    while (!at_end() && is_digit(peek())) {
      std::int64_t next = counter * 10 + (peek() - '0');
      if (next > 2147483647) {
        if (!negative_exponent && !mantissa_zero) {
          ++i_;
          return fault_reached("number out of range");
        }
        // Too small to matter, or zero anyway: the rest is consumed unread.
        while (!at_end() && is_digit(peek())) ++i_;
        exponent_overflow = true;
        break;
      }
      counter = next;
      ++i_;
    }
    exponent = negative_exponent ? -counter : counter;
  }

  if (!is_real) {
    // Integers: unsigned up to 2^64-1, negative down to -2^63, doubles beyond.
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (std::size_t k = integer_start; k < integer_end; ++k) {
      std::uint64_t d = static_cast<std::uint64_t>(text_[k] - '0');
      if (magnitude > (UINT64_MAX - d) / 10) {
        overflow = true;
        break;
      }
      magnitude = magnitude * 10 + d;
    }
    if (!overflow) {
      if (!negative) {
        out.kind = Value::Kind::unsigned_integer;
        out.unsigned_integer = magnitude;
        return {};
      }
      if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
        out.kind = Value::Kind::signed_integer;
        out.signed_integer = static_cast<std::int64_t>(0 - magnitude);
        return {};
      }
    }
  }

  out.kind = Value::Kind::real;
  if (exponent_overflow) {
    out.real = negative ? -0.0 : 0.0;
    return {};
  }
  const char* begin = text_.data() + start;
  const char* end = text_.data() + i_;
  double value = 0.0;
  auto result = std::from_chars(begin, end, value);
  if (result.ec == std::errc::result_out_of_range) {
    std::string_view integer = text_.substr(integer_start, integer_end - integer_start);
    std::string_view fraction =
        mantissa_end > integer_end ? text_.substr(integer_end + 1, mantissa_end - integer_end - 1)
                                   : std::string_view();
    if (leading_exponent(integer, fraction, exponent) >= 0) {
      return fault_reached("number out of range");
    }
    value = negative ? -0.0 : 0.0;  // below the smallest subnormal
  } else if (result.ec != std::errc() || result.ptr != end) {
    return fault_reached("invalid number");  // unreachable for text that passed the grammar
  }
  out.real = value;
  return {};
}

Status TextReader::parse_hex_unit(std::uint32_t& unit) {
  if (text_.size() - i_ < 4) {
    i_ = text_.size();
    return fault_reached("EOF while parsing a string");
  }
  unit = 0;
  for (int k = 0; k < 4; ++k) {
    int d = hex_digit(text_[i_++]);
    if (d < 0) return fault_reached("invalid escape");
    unit = unit * 16 + static_cast<std::uint32_t>(d);
  }
  return {};
}

Status TextReader::parse_escape(std::string& out) {
  // The backslash has been consumed.
  if (at_end()) return fault_reached("EOF while parsing a string");
  char c = text_[i_++];
  switch (c) {
    case '"': out.push_back('"'); return {};
    case '\\': out.push_back('\\'); return {};
    case '/': out.push_back('/'); return {};
    case 'b': out.push_back('\b'); return {};
    case 'f': out.push_back('\f'); return {};
    case 'n': out.push_back('\n'); return {};
    case 'r': out.push_back('\r'); return {};
    case 't': out.push_back('\t'); return {};
    case 'u': break;
    default: return fault_reached("invalid escape");
  }
  std::uint32_t unit = 0;
  BV_TRY(parse_hex_unit(unit));
  if (unit >= 0xDC00 && unit <= 0xDFFF) return fault_reached("lone leading surrogate in hex escape");
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (at_end()) return fault_reached("EOF while parsing a string");
    if (text_[i_++] != '\\') return fault_reached("unexpected end of hex escape");
    if (at_end()) return fault_reached("EOF while parsing a string");
    if (text_[i_++] != 'u') return fault_reached("unexpected end of hex escape");
    std::uint32_t low = 0;
    BV_TRY(parse_hex_unit(low));
    if (low < 0xDC00 || low > 0xDFFF) return fault_reached("lone leading surrogate in hex escape");
    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(out, unit);
  return {};
}

Status TextReader::parse_string(std::string& out) {
  ++i_;  // the opening quote
  out.clear();
  for (;;) {
    // Copy the plain run up to the next quote, backslash or control byte at once.
    std::size_t run = plain_run_end(text_, i_);
    out.append(text_.data() + i_, run - i_);
    i_ = run;
    if (at_end()) return fault_reached("EOF while parsing a string");
    char c = text_[i_++];
    if (c == '"') return {};
    if (c == '\\') {
      BV_TRY(parse_escape(out));
    } else {
      return fault_reached("control character (\\u0000-\\u001F) found while parsing a string");
    }
  }
}

Status TextReader::parse_scalar(Value& out) {
  char c = peek();
  if (c == 'n' || c == 't' || c == 'f') return parse_literal(out);
  if (c == '-' || is_digit(c)) return parse_number(out);
  out.kind = Value::Kind::string;
  return parse_string(out.text);
}

Error TextReader::mismatch(std::string_view expected) {
  if (at_end()) return fault_reached("EOF while parsing a value");
  char c = peek();
  if (c == '[' || c == '{') {
    std::string found = c == '[' ? "sequence" : "map";
    return fault_reached("invalid type: " + found + ", expected " + std::string(expected));
  }
  if (c == 'n' || c == 't' || c == 'f' || c == '-' || is_digit(c) || c == '"') {
    Value value;
    Status read = parse_scalar(value);
    if (!read.ok()) return std::move(read).error();
    return fault_reached("invalid type: " + describe(value) + ", expected " + std::string(expected));
  }
  return fault_after_peek("expected value");
}

Status TextReader::first_member(bool& more) {
  skip_whitespace();
  if (at_end()) return fault_reached("EOF while parsing an object");
  char c = peek();
  if (c == '}') {
    ++i_;
    more = false;
    return {};
  }
  if (c != '"') return fault_after_peek("key must be a string");
  more = true;
  return {};
}

Status TextReader::next_member(bool& more) {
  skip_whitespace();
  if (at_end()) return fault_reached("EOF while parsing an object");
  char c = peek();
  if (c == '}') {
    ++i_;
    more = false;
    return {};
  }
  if (c != ',') return fault_after_peek("expected `,` or `}`");
  ++i_;
  skip_whitespace();
  if (at_end()) return fault_reached("EOF while parsing a value");
  c = peek();
  if (c == '}') return fault_after_peek("trailing comma");
  if (c != '"') return fault_after_peek("key must be a string");
  more = true;
  return {};
}

Status TextReader::member_colon() {
  skip_whitespace();
  if (at_end()) return fault_reached("EOF while parsing an object");
  if (peek() != ':') return fault_after_peek("expected `:`");
  ++i_;
  return {};
}

Status TextReader::first_element(bool& more) {
  skip_whitespace();
  if (at_end()) return fault_reached("EOF while parsing a list");
  if (peek() == ']') {
    ++i_;
    more = false;
    return {};
  }
  more = true;
  return {};
}

Status TextReader::next_element(bool& more) {
  skip_whitespace();
  if (at_end()) return fault_reached("EOF while parsing a list");
  char c = peek();
  if (c == ']') {
    ++i_;
    more = false;
    return {};
  }
  if (c != ',') return fault_after_peek("expected `,` or `]`");
  ++i_;
  skip_whitespace();
  if (at_end()) return fault_reached("EOF while parsing a value");
  if (peek() == ']') return fault_after_peek("trailing comma");
  more = true;
  return {};
}

Status TextReader::parse_array(Value& out) {
  BV_TRY(enter_container());
  out.kind = Value::Kind::array;
  bool more = false;
  BV_TRY(first_element(more));
  if (more) out.items.reserve(4);  // most arrays are short: grow once, not three times
  while (more) {
    out.items.emplace_back();
    BV_TRY(parse_value(out.items.back()));
    BV_TRY(next_element(more));
  }
  leave_container();
  return {};
}

Status TextReader::parse_object(Value& out) {
  BV_TRY(enter_container());
  out.kind = Value::Kind::object;
  bool more = false;
  BV_TRY(first_member(more));
  if (more) {
    out.keys.reserve(4);
    out.items.reserve(4);
  }
  while (more) {
    out.keys.emplace_back();
    BV_TRY(parse_string(out.keys.back()));
    BV_TRY(member_colon());
    out.items.emplace_back();
    BV_TRY(parse_value(out.items.back()));
    BV_TRY(next_member(more));
  }
  leave_container();
  return {};
}

Status TextReader::parse_value(Value& out) {
  skip_whitespace();
  if (at_end()) return fault_reached("EOF while parsing a value");
  char c = peek();
  switch (c) {
    case '[': return parse_array(out);
    case '{': return parse_object(out);
    case 'n': case 't': case 'f': case '"': case '-':
      return parse_scalar(out);
    default:
      if (is_digit(c)) return parse_number(out);
      return fault_after_peek("expected value");
  }
}

Status TextReader::finish() {
  skip_whitespace();
  if (!at_end()) return fault_after_peek("trailing characters");
  return {};
}

Result<Value> read_json_value(std::string_view text) {
  TextReader reader(text);
  Value value;
  Status read = reader.parse_value(value);
  if (read.ok()) read = reader.finish();
  if (!read.ok()) return std::move(read).error();
  return value;
}

}  // namespace bv
