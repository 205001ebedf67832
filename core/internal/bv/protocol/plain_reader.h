// Reading plain texts in one pass, for the readers that take the common
// requests and configurations straight into their records: strings without
// escapes, plain numbers (see lexer.h), literals. Every step answers whether
// the text goes on as it expects; at the first surprise the whole text is
// declined, and the full reader reads it from its first byte. So what is
// taken here is only ever what that reader would take. A literal or number
// it could not take is named (unread_value): the bytes before it were read
// without fault, so a fault of its own is the text's first.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "bv/json/lexer.h"
#include "bv/json/number.h"
#include "bv/json/reader.h"
#include "bv/json/scan.h"
#include "bv/protocol/record_reader.h"

namespace bv {
namespace plain {

class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // Takes `bytes` when the text goes on with exactly them.
  template <std::size_t N>
  bool literal(const char (&bytes)[N]) {
    constexpr auto size = static_cast<std::ptrdiff_t>(N - 1);
    if (end_ - p_ < size || std::memcmp(p_, bytes, N - 1) != 0) return false;
    p_ += size;
    return true;
  }

  // The next byte after whitespace is `c`, which is taken.
  bool take(char c) {
    if (p_ != end_ && *p_ == c) {  // the compact forms have no blank here
      ++p_;
      return true;
    }
    skip_whitespace();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // The byte after whitespace, taken; 0 at the end.
  char next() {
    skip_whitespace();
    return p_ == end_ ? '\0' : *p_++;
  }

  // The bytes not yet read.
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

  // Nothing but whitespace is left.
  bool finish() {
    skip_whitespace();
    return p_ == end_;
  }

  // The first letter of the key that follows, or 0: which name to try.
  char key_letter() {
    skip_whitespace();
    return end_ - p_ >= 2 && *p_ == '"' ? p_[1] : '\0';
  }

  // The key is exactly `name` (from a table of fields); it and its colon are
  // taken. Otherwise nothing is, so that another name can be tried.
  bool named_key(std::string_view name) {
    const auto size = static_cast<std::ptrdiff_t>(name.size());
    if (end_ - p_ < size + 3 || p_[0] != '"' || std::memcmp(p_ + 1, name.data(), name.size()) != 0 ||
        p_[size + 1] != '"') {
      return false;
    }
    const char* at = p_;
    p_ += size + 2;
    if (*p_ == ':') {
      ++p_;
      return true;
    }
    if (take(':')) return true;
    p_ = at;
    return false;
  }

  // After a value: when a comma and a key's quote follow directly, takes the
  // comma and gives the key's first letter; otherwise takes nothing and gives 0.
  char compact_key_letter() {
    if (end_ - p_ < 3 || p_[0] != ',' || p_[1] != '"') return '\0';
    ++p_;
    return p_[1];
  }

  // A value by the type it goes into: a string without escapes or control
  // bytes (as a view of the text, or copied), a literal, a plain number.
  bool read(std::string_view& out) { return take('"') && string_rest(out); }
  bool read(std::string& out) {
    std::string_view text;
    if (!read(text)) return false;
    out.assign(text);
    return true;
  }

  // The same after its opening quote.
  bool string_rest(std::string_view& out) {
    const std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
    const std::size_t size = plain_run_end(rest, 0);
    if (size == rest.size() || rest[size] != '"') return false;
    out = rest.substr(0, size);
    p_ += size + 1;
    return true;
  }

  bool read(bool& out) {
    value_ = p_;
    skip_whitespace();
    out = literal("true");
    if (!out && !literal("false")) return false;
    value_ = nullptr;
    return true;
  }

  // A plain number (see lexer.h) without a sign, fraction or exponent.
  bool read(std::uint64_t& out) {
    value_ = p_;
    skip_whitespace();
    PlainNumber number;
    if (!scan_plain_number(p_, end_, number) || number.kind != NodeKind::unsigned_integer) return false;
    out = number.digits;
    p_ = number.end;
    value_ = nullptr;
    return true;
  }

  bool read(std::uint32_t& out) {
    std::uint64_t number = 0;
    if (!read(number) || number > UINT32_MAX) return false;
    out = static_cast<std::uint32_t>(number);
    return true;
  }

  // A plain number as a double field reads it.
  bool read(double& out) {
    value_ = p_;
    skip_whitespace();
    PlainNumber number;
    if (!scan_plain_number(p_, end_, number)) return false;
    out = plain_number_value(std::string_view(p_, static_cast<std::size_t>(number.end - p_)), number);
    p_ = number.end;
    value_ = nullptr;
    return true;
  }

  // Where the literal or number being read began, while it is being read:
  // after a refusal, the one it could not take.
  const char* unread_value() const { return value_; }

 private:
  void skip_whitespace() {
    while (p_ != end_ && is_json_whitespace(*p_)) ++p_;
  }

  const char* p_;
  const char* end_;
  const char* value_ = nullptr;
};

// The key at the reader, one of the table's fields, which starts with
// `letter`, with its colon: the field's bit (1 << index), or 0. Each name
// is compared as a constant, its length known when compiled.
template <const auto& Fields>
[[gnu::always_inline]] inline unsigned table_key(Reader& in, char letter) {
  return [&]<std::size_t... K>(std::index_sequence<K...>) __attribute__((always_inline)) {
    unsigned bit = 0;
    static_cast<void>(((Fields[K][0] == letter && in.named_key(Fields[K]) && ((bit = 1u << K), true)) || ...));
    return bit;
  }(std::make_index_sequence<Fields.size()>{});
}

// The elements of a list, after its opening bracket, up to its closing one:
// read_element() reads the next one.
template <class ReadElement>
[[gnu::always_inline]] inline bool read_elements(Reader& in, ReadElement&& read_element) {
  if (in.take(']')) return true;
  for (;;) {
    if (!read_element()) return false;
    if (in.literal(",")) continue;
    const char delimiter = in.next();
    if (delimiter == ']') return true;
    if (delimiter != ',') return false;
  }
}

// The members of an object after one already read, up to its closing
// brace, each field (a bit of its own) at most once, added to `seen`:
// key(letter) takes the key whose name starts with `letter`, with its colon,
// and says whose field it is (0 for none); value(field) then reads the value
// of that field, not read before.
template <class Key, class Value>
bool read_more_members(Reader& in, unsigned& seen, Key&& key, Value&& value) {
  for (;;) {
    char letter = in.compact_key_letter();
    if (letter == '\0') {
      const char delimiter = in.next();
      if (delimiter == '}') return true;
      if (delimiter != ',') return false;
      letter = in.key_letter();
    }
    const unsigned field = key(letter);
    if (field == 0 || (seen & field) != 0 || !value(field)) return false;
    seen |= field;
  }
}

// read_value(member) for the table's field whose bit (1 << index) is `bit`:
// its value, read into `record`.
template <const auto& Table, class Record, class ReadValue>
[[gnu::always_inline]] inline bool read_table_value(unsigned bit, Record& record, ReadValue&& read_value) {
  return visit_field<Table, bool>(static_cast<std::size_t>(std::countr_zero(bit)),
                                  [&](const auto& field) { return read_value(record.*field.member); });
}

// An object of exactly the table's fields after its opening brace, read
// into `record` as above, each field in any form.
template <const auto& Table, class Record, class ReadValue>
bool read_table_members(Reader& in, Record& record, ReadValue&& read_value) {
  const auto key = [&](char letter) { return table_key<kNames<Table>>(in, letter); };
  const auto value = [&](unsigned bit) { return read_table_value<Table>(bit, record, read_value); };
  if (in.take('}')) return kFieldCount<Table> == 0;
  unsigned seen = key(in.key_letter());
  return seen != 0 && value(seen) && read_more_members(in, seen, key, value) && seen == (1u << kFieldCount<Table>) - 1;
}

}  // namespace plain
}  // namespace bv
