// Reading texts of the usual shape in one pass, for the readers that take
// the common requests and configurations straight into their records. Every
// step answers whether the text goes on as it expects; at the first surprise
// the caller gives the text up to the general reader, which reads it from
// the start, so what is taken here is only ever what that reader would take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "bv/json/number.h"
#include "bv/json/scan.h"

namespace bv {
namespace usual {

// The most digits a number taken here has; longer ones, rare in practice,
// are left to the general reader.
inline constexpr std::size_t kLongestNumber = 19;
// Numbers of up to 15 digits are exact in a double's significand.
inline constexpr std::size_t kExactDigits = 15;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Every whitespace byte is at most a space, which most bytes are not.
inline bool is_whitespace(char c) {
  return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\n' || c == '\t' || c == '\r');
}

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

  // The key is exactly `quoted` (the name in its quotes); it and its colon
  // are taken.
  template <std::size_t N>
  bool key(const char (&quoted)[N]) {
    return literal(quoted) && take(':');
  }

  // A string without escapes or control bytes, as a view of the text.
  bool string(std::string_view& out) { return take('"') && string_rest(out); }

  // The same after its opening quote.
  bool string_rest(std::string_view& out) {
    const std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
    const std::size_t size = plain_run_end(rest, 0);
    if (size == rest.size() || rest[size] != '"') return false;
    out = rest.substr(0, size);
    p_ += size + 1;
    return true;
  }

  bool boolean(bool& out) {
    value_ = p_;
    skip_whitespace();
    out = literal("true");
    if (!out && !literal("false")) return false;
    value_ = nullptr;
    return true;
  }

  // Digits without a sign, fraction or exponent. A leading zero followed by
  // more digits stops after the zero, where the caller finds no delimiter.
  bool unsigned_integer(std::uint64_t& out) {
    value_ = p_;
    skip_whitespace();
    const char* start = p_;
    std::uint64_t value = 0;
    if (!digits(value) || p_ - start > static_cast<std::ptrdiff_t>(kLongestNumber)) return false;
    out = value;
    value_ = nullptr;
    return true;
  }

  // A number without an exponent, as a double field reads it.
  bool real(double& out) {
    value_ = p_;
    skip_whitespace();
    const char* start = p_;
    const bool negative = p_ != end_ && *p_ == '-';
    if (negative) ++p_;
    std::uint64_t value = 0;
    if (!digits(value)) return false;
    std::size_t length = static_cast<std::size_t>(p_ - start) - (negative ? 1 : 0);
    int scale = 0;
    if (p_ != end_ && *p_ == '.') {
      const char* fraction = ++p_;
      for (; p_ != end_ && is_digit(*p_); ++p_) value = value * 10 + static_cast<std::uint64_t>(*p_ - '0');
      if (p_ == fraction) return false;
      scale = -static_cast<int>(p_ - fraction);
      length += static_cast<std::size_t>(p_ - fraction);
    }
    if (length > kLongestNumber) return false;
    if (length > kExactDigits || !exact_decimal(value, scale, out)) {
      out = number_value(std::string_view(start, static_cast<std::size_t>(p_ - start))).as_double();
    } else if (negative) {
      out = -out;
    }
    value_ = nullptr;
    return true;
  }

  // Where the literal or number being read began, while it is being read.
  const char* unread_value() const { return value_; }

 private:
  void skip_whitespace() {
    while (p_ != end_ && is_whitespace(*p_)) ++p_;
  }

  // The integer part, one zero or digits not starting with zero, as `value`,
  // which stays exact while at most nineteen digits are read.
  bool digits(std::uint64_t& value) {
    if (p_ == end_ || !is_digit(*p_)) return false;
    value = static_cast<std::uint64_t>(*p_ - '0');
    if (*p_++ == '0') return true;
    for (; p_ != end_ && is_digit(*p_); ++p_) value = value * 10 + static_cast<std::uint64_t>(*p_ - '0');
    return true;
  }

  const char* p_;
  const char* end_;
  const char* value_ = nullptr;
};

}  // namespace usual
}  // namespace bv
