// The two requests a host sends most, choose and feedback, in the shape
// hosts write them: an object whose first member is "op", strings without
// escapes, plain numbers, literals. Such a text is read in one pass straight
// into its record. Any other text, a faulty one included, is left to the
// general reader, which reads it from the start; whatever is accepted here,
// the general reader accepts with the same values.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "bv/json/number.h"
#include "bv/json/scan.h"
#include "bv/protocol/request.h"

namespace bv {
namespace {

// The most digits a number taken here has; longer ones, rare in requests,
// are left to the general reader.
constexpr std::size_t kLongestNumber = 19;
// Numbers of up to 15 digits are exact in a double's significand.
constexpr std::size_t kExactDigits = 15;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Every whitespace byte is at most a space, which most bytes are not.
bool is_whitespace(char c) {
  return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\n' || c == '\t' || c == '\r');
}

class UsualReader {
 public:
  explicit UsualReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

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

// A list of strings, after its opening bracket.
bool read_names(UsualReader& in, std::vector<std::string_view>& names) {
  names.clear();
  if (in.take(']')) return true;
  if (!in.string(names.emplace_back())) return false;
  for (;;) {
    if (in.literal(",\"")) {
      if (!in.string_rest(names.emplace_back())) return false;
      continue;
    }
    const char delimiter = in.next();
    if (delimiter == ']') return true;
    if (delimiter != ',' || !in.string(names.emplace_back())) return false;
  }
}

// The members after "op", each at most once and every required one given.
// Each is first tried in the compact form, from its comma to the opening of
// its value; any other form is read token by token.
bool read_choose(UsualReader& in, RequestScratch& scratch, Request& request) {
  ChooseRequest choose;
  unsigned seen = 0;
  for (;;) {
    unsigned field = 0;
    bool read = false;
    if (in.literal(",\"role\":\"")) {
      field = 1;
      read = in.string_rest(choose.role);
    } else if (in.literal(",\"context\":\"")) {
      field = 2;
      read = in.string_rest(choose.context);
    } else if (in.literal(",\"allowed\":[")) {
      field = 4;
      read = read_names(in, scratch.allowed);
    } else if (in.literal(",\"baseline\":")) {
      field = 8;
      read = in.boolean(choose.baseline);
    } else {
      const char delimiter = in.next();
      if (delimiter == '}') break;
      if (delimiter != ',') return false;
      switch (in.key_letter()) {
        case 'r':
          field = 1;
          read = in.key("\"role\"") && in.string(choose.role);
          break;
        case 'c':
          field = 2;
          read = in.key("\"context\"") && in.string(choose.context);
          break;
        case 'a':
          field = 4;
          read = in.key("\"allowed\"") && in.take('[') && read_names(in, scratch.allowed);
          break;
        case 'b':
          field = 8;
          read = in.key("\"baseline\"") && in.boolean(choose.baseline);
          break;
        default: return false;
      }
    }
    if (!read || (seen & field) != 0) return false;
    seen |= field;
  }
  if (!in.finish() || (seen & 7) != 7) return false;
  choose.allowed = scratch.allowed;
  request.emplace<ChooseRequest>(choose);
  return true;
}

bool read_feedback(UsualReader& in, Request& request) {
  FeedbackRequest feedback;
  unsigned seen = 0;
  for (;;) {
    unsigned field = 0;
    bool read = false;
    if (in.literal(",\"decision_id\":")) {
      field = 1;
      read = in.unsigned_integer(feedback.decision_id);
    } else if (in.literal(",\"reward\":")) {
      field = 2;
      read = in.real(feedback.reward);
    } else if (in.literal(",\"observed\":")) {
      field = 4;
      read = in.boolean(feedback.observed);
    } else {
      const char delimiter = in.next();
      if (delimiter == '}') break;
      if (delimiter != ',') return false;
      switch (in.key_letter()) {
        case 'd':
          field = 1;
          read = in.key("\"decision_id\"") && in.unsigned_integer(feedback.decision_id);
          break;
        case 'r':
          field = 2;
          read = in.key("\"reward\"") && in.real(feedback.reward);
          break;
        case 'o':
          field = 4;
          read = in.key("\"observed\"") && in.boolean(feedback.observed);
          break;
        default: return false;
      }
    }
    if (!read || (seen & field) != 0) return false;
    seen |= field;
  }
  if (!in.finish() || seen != 7) return false;
  request.emplace<FeedbackRequest>(feedback);
  return true;
}

}  // namespace

bool read_usual_request(std::string_view text, RequestScratch& scratch, Request& request,
                        std::size_t* stopped_at_value) {
  UsualReader in(text);
  bool read = false;
  if (in.literal("{\"op\":\"") ||
      (in.take('{') && in.key_letter() == 'o' && in.key("\"op\"") && in.take('"'))) {
    if (in.literal("choose\"")) {
      read = read_choose(in, scratch, request);
    } else if (in.literal("feedback\"")) {
      read = read_feedback(in, request);
    }
  }
  if (stopped_at_value != nullptr) {
    *stopped_at_value = read || in.unread_value() == nullptr ? std::string_view::npos
                                                              : static_cast<std::size_t>(in.unread_value() - text.data());
  }
  return read;
}

}  // namespace bv
