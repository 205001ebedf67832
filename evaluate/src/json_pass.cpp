/*
 * Steps over JSON text by position, checking its grammar without building a tree or recursing.
 * pass_value() drives the strict steps, keeps the open containers in one 64-bit word, and gives up
 * with kUnusual as soon as a step does. A looser scan at the end finds where a value stops in text
 * already accepted, and checks nothing.
 */
#include "json_pass.h"

#include <bv/tools_api.h>

#include <cstring>

namespace bv::evaluate {

namespace {

// Beyond this depth the careful reader judges (its own limit is deeper).
constexpr int kDeepest = 64;
// A number whose integer digits and exponent stay below this is far from
// the largest double, so no range check is needed.
constexpr int kSafeMagnitude = 300;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t pass_literal(std::string_view text, std::size_t at) {
  // What follows the word is not looked at here: in "truex" the x is left for the caller to judge.
  for (std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")})
    if (text.substr(at, word.size()) == word) return at + word.size();
  return kUnusual;
}

// A member's key and its colon, from the key's opening quote.
std::size_t pass_key(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != '"') return kUnusual;
  std::size_t k = pass_string(text, at + 1, true);
  if (k == kUnusual) return k;
  k = pass_blanks(text, k + 1);
  if (k >= text.size() || text[k] != ':') return kUnusual;
  return k + 1;
}

}  // namespace

std::size_t pass_string(std::string_view text, std::size_t at, bool escapes) {
  for (std::size_t k = at;;) {
    k = plain_run_end(text, k);
    if (k >= text.size()) return kUnusual;
    if (text[k] == '"') return k;
    if (text[k] != '\\' || !escapes || k + 1 >= text.size()) return kUnusual;
    // \uXXXX needs the careful reader's check of its code point.
    if (std::memchr("\"\\/bfnrt", text[k + 1], 8) == nullptr) return kUnusual;
    // Skips the escaped character too, so that an escaped quote does not end the string.
    k += 2;
  }
}

std::size_t pass_number(std::string_view text, std::size_t at) {
  const std::size_t n = text.size();
  std::size_t k = at;
  if (k < n && text[k] == '-') ++k;
  // Counts integer digits and adds a positive exponent, as a bound on the size: 123e5 gives 3 + 5
  // = 8.
  int magnitude = 0;
  // A leading zero ends the integer part, so 012 stops after the 0, and within a container
  // pass_value() then refuses the 1.
  if (k < n && text[k] == '0') {
    ++k;
  } else if (k < n && is_digit(text[k])) {
    for (; k < n && is_digit(text[k]); ++k) ++magnitude;
  } else {
    return kUnusual;
  }
  if (k < n && text[k] == '.') {
    if (++k >= n || !is_digit(text[k])) return kUnusual;
    while (k < n && is_digit(text[k])) ++k;
  }
  if (k < n && (text[k] == 'e' || text[k] == 'E')) {
    ++k;
    bool negative = false;
    if (k < n && (text[k] == '+' || text[k] == '-')) negative = text[k++] == '-';
    if (k >= n || !is_digit(text[k])) return kUnusual;
    int exponent = 0;
    // Digits are still passed once the exponent reaches the limit, but no longer added, so the int
    // cannot overflow: 1e99999 stops at 999 and is unusual.
    for (; k < n && is_digit(text[k]); ++k)
      if (exponent < kSafeMagnitude) exponent = exponent * 10 + (text[k] - '0');
    if (!negative) magnitude += exponent;
  }
  return magnitude < kSafeMagnitude ? k : kUnusual;
}

std::size_t pass_value(std::string_view text, std::size_t at) {
  const std::size_t n = text.size();
  std::uint64_t objects = 0;  // bit d: the container open at depth d is an object
  int depth = 0;
  std::size_t k = at;
  for (;;) {
    k = pass_blanks(text, k);
    if (k >= n) return kUnusual;
    const char c = text[k];
    if (c == '"') {
      k = pass_string(text, k + 1, true);
      if (k == kUnusual) return k;
      ++k;
    } else if (c == '{' || c == '[') {
      // Also keeps the shift below at 63 or less, within the word's width.
      if (depth == kDeepest) return kUnusual;
      const bool object = c == '{';
      // The bit must be cleared for an array, since an earlier object at this depth may have left
      // it set.
      objects = object ? objects | (std::uint64_t{1} << depth) : objects & ~(std::uint64_t{1} << depth);
      ++depth;
      k = pass_blanks(text, k + 1);
      if (k < n && text[k] == (object ? '}' : ']')) {
        ++k;
        --depth;
      } else {
        // An object's first key is passed here and later ones after their comma, so the outer loop
        // always starts at a value.
        if (object && (k = pass_key(text, k)) == kUnusual) return k;
        continue;
      }
    } else if (c == 't' || c == 'f' || c == 'n') {
      if ((k = pass_literal(text, k)) == kUnusual) return k;
    } else if ((k = pass_number(text, k)) == kUnusual) {
      return k;
    }
    // After a value: close what ends here, then the next element or member.
    for (;;) {
      // The outermost value is complete; blanks after it are not passed. For {"a":[1,2]} the
      // answer is 11, the text's length.
      if (depth == 0) return k;
      k = pass_blanks(text, k);
      if (k >= n) return kUnusual;
      const bool object = (objects >> (depth - 1)) & 1;
      if (text[k] == ',') {
        k = pass_blanks(text, k + 1);
        if (object && (k = pass_key(text, k)) == kUnusual) return k;
        // Back to the outer loop for a value, which is now required: in [1,] the bracket reaches
        // pass_number() and is refused.
        break;
      }
      if (text[k] != (object ? '}' : ']')) return kUnusual;
      // The loop goes round again, as several containers may end together, as in ]}.
      ++k;
      --depth;
    }
  }
}

std::size_t end_of_valid_value(std::string_view text, std::size_t at) {
  std::size_t depth = 0;
  for (std::size_t k = at; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '"') {
      // No bounds check: accepted text is sure to close its strings.
      for (++k; text[k] != '"'; ++k)
        if (text[k] == '\\') ++k;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // This bracket belongs to the container around the value: from the 1 in [1] the answer is
      // the position of ].
      if (depth == 0) return k;
      --depth;
    } else if (depth == 0 && (c == ',' || is_blank(c) || c == '\n')) {
      return k;
    }
    // A string or container ends with its last byte, while a number or literal ends only at what
    // follows it or at the text's end.
    if (depth == 0 && (c == '"' || c == '}' || c == ']')) return k + 1;
  }
  return text.size();
}

}  // namespace bv::evaluate
