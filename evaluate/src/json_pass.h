// Passing over JSON values in one loop over their bytes, their grammar
// checked, for the log lines' usual shapes. Each step answers kUnusual for
// anything that the careful reader must judge instead (a fault of the text,
// a \u escape, a deep nesting, a number near the ends of a double's range):
// what a step accepts, the careful reader accepts too, with the same value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bv::evaluate {

inline constexpr std::size_t kUnusual = std::string_view::npos;

// The blanks that may stand between tokens (a log line holds no line feed).
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
inline std::size_t pass_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  return at;
}

// The position just after one value that starts at `at`.
std::size_t pass_value(std::string_view text, std::size_t at);
// The position of the closing quote of a string whose content starts at
// `at`; with `escapes` false a backslash is unusual too.
std::size_t pass_string(std::string_view text, std::size_t at, bool escapes);
// The position just after a number that starts at `at`.
std::size_t pass_number(std::string_view text, std::size_t at);

// The position just after a value that starts at `at` in a text the careful
// reader has accepted: only strings and brackets need care there.
std::size_t end_of_valid_value(std::string_view text, std::size_t at);

}  // namespace bv::evaluate
