/*
 * Reads JSON text strictly, moving i_ forward through text_ and stopping at the first fault, which
 * is reported with line and column. read_document prepares the document, runs parse_value and lets
 * finish refuse anything left over. Scalars are only checked and classified here: parse_number
 * settles the kind and range of a number, while number_value converts it later. Strings with
 * escapes are decoded into a buffer the caller supplies. Since positions in messages derive from
 * i_, how far each method advances before it fails is part of its result.
 */
#include "bv/json/reader.h"

#include <charconv>
#include <cstring>
#include <system_error>
#include <utility>

#include "bv/json/describe.h"
#include "bv/json/number.h"
#include "bv/json/lexer.h"
#include "bv/json/scan.h"
#include "bv/json/tree_reader.h"

namespace bv {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
    return;
  }
  // A leading byte of as many high bits as the sequence has bytes, then six
  // bits in each continuation byte.
  const int continuations = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
  // For U+00E9 there is one continuation byte: the lead is 0xC0 | 3 = 0xC3, and the loop adds 0x80
  // | 0x29 = 0xA9.
  out.push_back(static_cast<char>(((0xFFu << (7 - continuations)) & 0xFFu) | (code >> (6 * continuations))));
  for (int k = continuations - 1; k >= 0; --k) out.push_back(static_cast<char>(0x80u | ((code >> (6 * k)) & 0x3Fu)));
}

// " at line L column C" for the byte index `index` of `text`, into `out`
// (room for 48 bytes); returns its end.
char* put_position(char* out, std::string_view text, std::size_t index) {
  // An index past the end is reported as the end itself.
  if (index > text.size()) index = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  const char* const begin = text.data();
  for (const char* p = begin; p < begin + index;) {
    const void* feed = std::memchr(p, '\n', static_cast<std::size_t>(begin + index - p));
    if (feed == nullptr) break;
    ++line;
    p = static_cast<const char*>(feed) + 1;
    line_start = static_cast<std::size_t>(p - begin);
  }
  std::memcpy(out, " at line ", 9);
  out = std::to_chars(out + 9, out + 29, line).ptr;
  std::memcpy(out, " column ", 8);
  return std::to_chars(out + 8, out + 28, index - line_start).ptr;
}

}  // namespace

Error TextReader::fault_at(std::size_t index, std::string_view message) const {
  // The message and its position, put together in one allocation.
  char position[48];
  const char* const end = put_position(position, text_, index);
  Error error;
  error.message.reserve(message.size() + static_cast<std::size_t>(end - position));
  error.message.append(message);
  error.message.append(position, static_cast<std::size_t>(end - position));
  return error;
}

Status TextReader::parse_literal(NodeKind& kind) {
  // The usual case: the whole word is there.
  if (const std::size_t size = scan_plain_literal(text_, i_, kind); size != 0) {
    i_ += size;
    return {};
  }
  const std::string_view word = peek() == 'n' ? "null" : peek() == 't' ? "true" : "false";
  // Goes byte by byte to find where the word breaks off. "nux" stops with i_ just past the "x",
  // while "nu" at the end of the text is reported as cut short.
  ++i_;
  for (std::size_t k = 1; k < word.size(); ++k) {
    if (at_end()) return fault_reached("EOF while parsing a value");
    if (text_[i_++] != word[k]) return fault_reached("expected ident");
  }
  return {};
}

// Checks the number's grammar and range and sets its kind, leaving i_ just past it. The caller has
// made sure that a minus sign or a digit comes next.
Status TextReader::parse_number(NodeKind& kind) {
  // A digit that must come next: at the end the value is cut short, and any
  // other byte is no number.
  const auto expect_digit = [&]() -> Status {
    if (at_end()) return fault_reached("EOF while parsing a value");
    if (!is_json_digit(peek())) return fault_after_peek("invalid number");
    return {};
  };
  const auto skip_digits = [&] {
    while (!at_end() && is_json_digit(peek())) ++i_;
  };
  const bool negative = peek() == '-';
  if (negative) ++i_;
  // Also guarantees that the unchecked read of text_[i_++] below stays inside the text.
  BV_TRY(expect_digit());
  const std::size_t integer_start = i_;
  if (text_[i_++] == '0') {
    if (!at_end() && is_json_digit(peek())) return fault_after_peek("invalid number");
  } else {
    skip_digits();
  }
  const std::size_t integer_digits = i_ - integer_start;
  bool is_real = false;
  if (!at_end() && peek() == '.') {
    is_real = true;
    ++i_;
    BV_TRY(expect_digit());
    skip_digits();
  }
  // The digits before the exponent, and where the first that is not zero stands.
  const std::string_view mantissa = text_.substr(integer_start, i_ - integer_start);
  // The index counts the point too: "0.05" gives 3. No match means that the number is zero,
  // whatever its exponent.
  const std::size_t significant = mantissa.find_first_not_of("0.");

  std::int64_t exponent = 0;
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    is_real = true;
    ++i_;
    const bool negative_exponent = !at_end() && peek() == '-';
    if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
    BV_TRY(expect_digit());
    for (; !at_end() && is_json_digit(peek()); ++i_) {
      exponent = exponent * 10 + (peek() - '0');
      // Stops counting before a long exponent can overflow. Only a positive exponent on a nonzero
      // number is a fault; otherwise the value is zero or vanishingly small.
      if (exponent > kExponentCounterLimit) {
        if (!negative_exponent && significant != std::string_view::npos) {
          ++i_;
          return fault_reached("number out of range");
        }
        // Too small to matter, or zero anyway: the rest is consumed unread.
        skip_digits();
        kind = NodeKind::real;
        return {};
      }
    }
    if (negative_exponent) exponent = -exponent;
  }

  if (!is_real) {
    std::uint64_t magnitude = 0;
    // An integer too large for 64 bits goes on as a real and still has to pass the range check.
    // "-0" also goes on, and returns as soon as no significant digit is found.
    kind = integer_kind(mantissa, negative, magnitude);
    if (kind != NodeKind::real) return {};
  }
  kind = NodeKind::real;
  if (significant == std::string_view::npos) return {};
  // Only a number whose first significant digit stands at 10^kRangeExponent
  // or above can be too large for a double; there exactly the conversion
  // decides.
  const auto integer_size = static_cast<std::int64_t>(integer_digits);
  const auto first = static_cast<std::int64_t>(significant);
  // The power of ten of the first significant digit. "12.5e3" gives 3 + 2 - 0 - 1 = 4, as 12500 is
  // 1.25 times 10^4. "0.05" gives 0 + 1 - 3 - 0 = -2; past the point nothing more is subtracted,
  // because the point itself takes up one index.
  const std::int64_t leading = exponent + integer_size - first - (first < integer_size ? 1 : 0);
  if (leading < kRangeExponent) return {};
  if (leading == kRangeExponent) {
    double value = 0.0;
    // The sign is left out, since it has no bearing on the range.
    const auto result = std::from_chars(text_.data() + integer_start, text_.data() + i_, value);
    if (result.ec != std::errc::result_out_of_range) return {};
  }
  return fault_reached("number out of range");
}

Status TextReader::parse_hex_unit(std::uint32_t& unit) {
  if (text_.size() - i_ < 4) {
    // Moves to the end, so that the fault is placed where the text stops and not at the start of
    // the escape.
    i_ = text_.size();
    return fault_reached("EOF while parsing a string");
  }
  unit = 0;
  for (int k = 0; k < 4; ++k) {
    const int d = hex_digit(text_[i_++]);
    if (d < 0) return fault_reached("invalid escape");
    unit = unit * 16 + static_cast<std::uint32_t>(d);
  }
  return {};
}

Status TextReader::parse_escape(std::string& out) {
  // The backslash has been consumed.
  if (at_end()) return fault_reached("EOF while parsing a string");
  // The escapes of one character, and the characters they stand for.
  constexpr std::string_view kEscapes = "\"\\/bfnrt";
  constexpr std::string_view kCharacters = "\"\\/\b\f\n\r\t";
  const char c = text_[i_++];
  // The two strings run in parallel: "n" is at index 5 in the first, and the line feed at index 5
  // in the second.
  if (const std::size_t k = kEscapes.find(c); k != std::string_view::npos) {
    out.push_back(kCharacters[k]);
    return {};
  }
  if (c != 'u') return fault_reached("invalid escape");
  std::uint32_t unit = 0;
  BV_TRY(parse_hex_unit(unit));
  // A low surrogate may only come second, so one found here has no partner.
  if (unit >= 0xDC00 && unit <= 0xDFFF) return fault_reached("lone leading surrogate in hex escape");
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (at_end()) return fault_reached("EOF while parsing a string");
    if (text_[i_++] != '\\') return fault_reached("unexpected end of hex escape");
    if (at_end()) return fault_reached("EOF while parsing a string");
    if (text_[i_++] != 'u') return fault_reached("unexpected end of hex escape");
    std::uint32_t low = 0;
    BV_TRY(parse_hex_unit(low));
    if (low < 0xDC00 || low > 0xDFFF) return fault_reached("lone leading surrogate in hex escape");
    // Each half carries ten bits. For D83D and DE00 that is 0x10000 + 0xF400 + 0x200 = 0x1F600.
    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(out, unit);
  return {};
}

// Appends the decoded string to whatever `decoded` already holds and sets `out` to the new part
// only. Runs of ordinary bytes are copied whole, and the byte that ends each run decides what
// comes next.
Status TextReader::parse_escaped_string(std::string& decoded, std::string_view& out) {
  ++i_;  // the opening quote
  const std::size_t start = decoded.size();
  for (;;) {
    const std::size_t run = plain_run_end(text_, i_);
    decoded.append(text_.data() + i_, run - i_);
    i_ = run;
    if (at_end()) return fault_reached("EOF while parsing a string");
    const char c = text_[i_++];
    if (c == '"') break;
    if (c != '\\') return fault_reached("control character (\\u0000-\\u001F) found while parsing a string");
    BV_TRY(parse_escape(decoded));
  }
  // Taken only after the last append, as growing may move the buffer. For the same reason `out`
  // does not outlast a later append to `decoded`.
  out = std::string_view(decoded).substr(start);
  return {};
}

// Describes the value at i_ for an error message. Strings and other scalars are read in full, so a
// malformed one yields its own fault; of an array or object only the opening bracket is looked at,
// and i_ stays on it.
Status TextReader::found_value(std::string& found) {
  skip_whitespace();
  if (at_end()) return fault_reached("EOF while parsing a value");
  const std::size_t start = i_;
  NodeKind kind = NodeKind::array;
  std::string decoded;
  std::string_view bytes;
  if (peek() == '{') {
    kind = NodeKind::object;
  } else if (peek() == '"') {
    kind = NodeKind::string;
    BV_TRY(parse_string(decoded, bytes));
  } else if (peek() != '[') {
    BV_TRY(parse_scalar(kind));
    bytes = text_.substr(start, i_ - start);
  }
  found = describe(kind, bytes);
  return {};
}

Error TextReader::mismatch(std::string_view expected) {
  std::string found;
  Status read = found_value(found);
  // A fault in the value itself takes precedence over its being of the wrong type.
  if (!read.ok()) return std::move(read).error();
  return fault_reached(joined({"invalid type: ", found, ", expected ", expected}));
}

// There must be a byte left to read, as text_[i_] is not checked here.
Status TextReader::parse_scalar(NodeKind& kind) {
  const char c = text_[i_];
  if (c == 'n' || c == 't' || c == 'f') return parse_literal(kind);
  if (c != '-' && (c < '0' || c > '9')) return fault_after_peek("expected value");
  return parse_number(kind);
}

// Success does not mean that a value was read: a quote, a bracket or a comma also returns without
// fault and stays unconsumed, for the caller to judge.
Status TextReader::scalar_fault() {
  skip_space();
  if (at_end()) return fault_reached("EOF while parsing a value");
  const char c = text_[i_];
  // Any other byte is judged by what surrounds it: after a comma in an
  // array, "]" is a trailing comma.
  if (c != '-' && !is_json_digit(c) && c != 'n' && c != 't' && c != 'f') return {};
  NodeKind kind = NodeKind::null;
  return parse_scalar(kind);
}

Status TextReader::finish() {
  skip_whitespace();
  if (!at_end()) return fault_after_peek("trailing characters");
  return {};
}

Status read_document(std::string_view text, Document& document) {
  // Comes before any node is made, because nodes keep their offsets in 32 bits.
  if (text.size() > kMaxDocumentBytes) return Error{"document too large"};
  document.text = text;
  document.nodes.clear();
  document.arena.clear();
  // Enough for a valid text without growing, as every key or value needs a byte of its own and
  // nearly always a separator or bracket: "[1,2]" has 5 bytes and gets room for 3 nodes, just what
  // it needs.
  document.nodes.reserve(text.size() / 2 + 1);
  TextReader reader(text, &document);
  BV_TRY(reader.parse_value());
  return reader.finish();
}

}  // namespace bv
