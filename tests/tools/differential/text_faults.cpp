/*
 * Damages a request or configuration text in place, one randomly drawn fault per damage_text call.
 * The small pools hold stray JSON fragments, invalid and valid UTF-8, leaders and trailers, while
 * the position helpers pick where a fault lands. Numbers come from the value generators, and
 * nesting_depth measures the text so that wrapping can reach a wanted depth. The random generator
 * passed in is the only state carried between calls, so the order of its draws decides what a
 * given seed produces. A fault may leave the text as it was, for instance when it is empty.
 */
#include "text_faults.h"

#include <cstddef>

#include "values.h"

namespace bv::differential {

namespace {

// clang-format off
constexpr const char* kFragments[] = {
    "{", "}", "[", "]", ",", ":", "\"", "\\", "\\u", "\\ud800", "\\udc00", "\\ud800\\udc00", "\\uDBFF\\uDFFF",
    "\\ud800\\u0041", "\\ud800\\ud800", "\\ud800\\", "\\u12", "\\uzzzz", "\\u00", "\\x41", "\\'", "\\a", "\\U0041",
    "tru", "nul", "fals", "true", "null", "nulls", "0", "-", "1e309", "01", "\t", "\n", "\r", " ", "\f", "\v",
    "\x01", "\x1f", "\x7f", "\xc2\xa0", "/*c*/", "//", "\xef\xbb\xbf", "'", "\"\"", ",,", "::", "{}", "[]"};
// clang-format on

// clang-format off
constexpr const char* kNotUtf8[] = {"\x80", "\xbf", "\xc0\x80", "\xc1\xbf", "\xe0\x80\x80", "\xed\xa0\x80",
                                    "\xed\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xff", "\xfe",
                                    "\xc3", "\xe2\x82", "\xf0\x9f\x98", "\xf8\x88\x80\x80\x80"};
// clang-format on

constexpr const char* kValidUtf8[] = {"\xc3\xa9",     "\xf0\x9f\x98\x80", "\xef\xbf\xbf",
                                      "\xe2\x80\xa8", "\xf4\x8f\xbf\xbf", "\xc2\x80"};

// clang-format off
constexpr const char* kTrailers[] = {" ", "\n\t\r ", "x", "}", "]", ",", "{}", " {\"op\":\"inspect\"}", "\f",
                                     "\xc2\xa0", "\v", "0", "\"", "/", " \n ", "\r", "\t\t", "null"};
// clang-format on

constexpr const char* kLeaders[] = {" ", "\t\n\r ", "\xef\xbb\xbf", "\f", "\n\n\n", "\r\n"};

// Unsigned because 0x80, 0xc3 and 0xff would be narrowing errors in a braced list where char is
// signed.
constexpr unsigned char kBytes[] = {'{',  '}',  '[',  ']',  ',',  ':',  '"',  '\\', '0',  '9', '-',
                                    '+',  '.',  'e',  'E',  'a',  'n',  't',  'f',  'u',  ' ', '\t',
                                    '\n', '\r', 0x00, 0x01, 0x1f, 0x7f, 0x80, 0xc3, 0xff, '/', '\''};

// The + 1 lets an insertion land after the last byte, and gives an empty text the one position 0
// instead of a draw from an empty range.
std::size_t somewhere(const std::string& text, Rng& rng) { return rng.below(text.size() + 1); }

// A position just inside a string of the text, or anywhere when there is none.
std::size_t inside_string(const std::string& text, Rng& rng) {
  // Each quote byte counts, whether it opens a string, closes it or is escaped. In {"a":1} the
  // quotes stand at 1 and 3, so the result is 2 or 4.
  std::size_t quotes = 0;
  for (char c : text) quotes += c == '"';
  if (quotes == 0) return somewhere(text, rng);
  std::size_t wanted = rng.below(quotes);
  for (std::size_t k = 0; k < text.size(); ++k) {
    // The short circuit lowers wanted only at a quote, so it counts quotes passed and not
    // characters.
    if (text[k] == '"' && wanted-- == 0) return k + 1;
  }
  return text.size();
}

// Replaces one number of the text (its digits and sign) by another.
void swap_number(std::string& text, Rng& rng) {
  // The scan only goes forward, so numbers before the drawn position are not considered, and a
  // start in the middle of 1234 may replace just 34. Digits inside strings qualify too.
  std::size_t start = somewhere(text, rng);
  while (start < text.size() && !(text[start] == '-' || (text[start] >= '0' && text[start] <= '9'))) ++start;
  // No number follows the start, so one is inserted elsewhere and the text still changes.
  if (start >= text.size()) {
    text.insert(somewhere(text, rng), edge_number(rng));
    return;
  }
  // Takes in the fraction and exponent as well, so -12.5e3 is replaced as a whole.
  std::size_t end = start;
  while (end < text.size() && std::string_view("0123456789+-.eE").find(text[end]) != std::string_view::npos) ++end;
  text.replace(start, end - start, rng.chance(70) ? edge_number(rng) : broken_number(rng));
}

}  // namespace

// One pass with no check that bracket kinds match, so it also works on malformed text. [{"a":"]"}]
// gives 2, as the bracket in the string is skipped.
std::size_t nesting_depth(const std::string& text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so that \" does not end the string. After a backslash
        // at the very end the loop simply stops.
        ++k;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Without the depth > 0 test a stray closer would wrap the unsigned counter to a huge depth.
      --depth;
    }
  }
  return deepest;
}

void damage_text(std::string& text, Rng& rng) {
  switch (rng.below(15)) {
    case 0: text.resize(rng.below(text.size() + 1)); return;  // truncated
    case 1:
      // The empty check avoids drawing an index from an empty range; the cases below do the same.
      if (!text.empty()) text[rng.below(text.size())] = static_cast<char>(rng.pick(kBytes));
      return;
    case 2:
      // Flipping a single bit changes the byte every time, unlike the replacement above, which may
      // draw the same byte.
      if (!text.empty()) text[rng.below(text.size())] ^= static_cast<char>(1u << rng.below(8));
      return;
    case 3:
      // Removes one to three bytes; erase clips the count at the end of the text.
      if (!text.empty()) text.erase(rng.below(text.size()), 1 + rng.below(3));
      return;
    case 4: text.insert(somewhere(text, rng), rng.pick(kFragments)); return;
    case 5: {
      // The whole document nested to the limit: one level more or less decides.
      const std::size_t own = nesting_depth(text);
      // Total depth of 126 to 129. A text of depth 2 with 128 wanted gets 126 brackets on each
      // side; one already that deep gets a single extra level, which also keeps the subtraction
      // from wrapping.
      const std::size_t wanted = 126 + rng.below(4);
      const std::size_t levels = wanted > own ? wanted - own : 1;
      text = std::string(levels, '[') + text + std::string(levels, ']');
      return;
    }
    case 6: text.insert(inside_string(text, rng), rng.pick(kFragments)); return;
    case 7: swap_number(text, rng); return;
    case 8: text += rng.pick(kTrailers); return;
    case 9: text = rng.pick(kLeaders) + text; return;
    case 10: text.insert(rng.chance(50) ? inside_string(text, rng) : somewhere(text, rng), rng.pick(kNotUtf8)); return;
    case 11: text.insert(inside_string(text, rng), rng.pick(kValidUtf8)); return;
    case 12: {
      // A NUL byte: the library reads only what comes before it.
      std::string tail(1, '\0');
      if (rng.chance(50)) tail += rng.pick(kNotUtf8);
      // Passed as std::string so its length counts; a char pointer would end at the NUL and insert
      // nothing.
      text.insert(somewhere(text, rng), tail);
      return;
    }
    case 13:
      if (!text.empty()) {
        const std::size_t start = rng.below(text.size());
        // At most 24 bytes and never past the end. The copy goes right before its source: abcd
        // with start 1 and length 2 becomes abcbcd.
        const std::size_t length = 1 + rng.below(std::min<std::size_t>(text.size() - start, 24));
        text.insert(start, text.substr(start, length));
      }
      return;
    default:
      // Looks for an ASCII letter at up to eight random positions and flips its case through bit
      // 0x20, t to T. A text with few letters may come through unchanged.
      for (std::size_t tries = 0; tries < 8 && !text.empty(); ++tries) {
        char& c = text[rng.below(text.size())];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
          c = static_cast<char>(c ^ 0x20);
          return;
        }
      }
  }
}

}  // namespace bv::differential
