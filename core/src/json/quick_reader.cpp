// The reader's quick path over ordinary values (see TextReader::quick_value).
#include <array>
#include <cstring>

#include "bv/json/reader.h"
#include "bv/json/scan.h"

namespace bv {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The four bytes at p, for comparing with a literal's.
std::uint32_t four_bytes(const char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

}  // namespace

// Reads one whole value, nested ones included, in a single loop without recursion. The outer loop
// reads a value; the inner one handles what may follow it. False means only that this path gives
// up, not that the text is bad: i_ is then unchanged, but nodes pushed so far stay in the
// document.
bool TextReader::quick_value() {
  std::vector<Node>& nodes = document_->nodes;
  const char* const text = text_.data();
  const char* const end = text + text_.size();
  const char* p = text + i_;
  const auto push_node = [&](NodeKind kind, const char* start, std::size_t extent) __attribute__((always_inline)) {
    nodes.push_back(Node{static_cast<std::uint32_t>(start - text), static_cast<std::uint32_t>(extent),
                         static_cast<std::uint32_t>(kind)});
  };
  // Scans a string without escapes or control bytes from its opening quote.
  const auto plain_string = [&]() __attribute__((always_inline)) -> bool {
    const std::size_t content = static_cast<std::size_t>(p + 1 - text);
    const std::size_t close = plain_run_end(text_, content);
    if (close == text_.size() || text[close] != '"') return false;
    // The node covers the content without its quotes; an escape or control byte has already ended
    // the attempt above.
    push_node(NodeKind::string, p + 1, close - content);
    p = text + close + 1;
    return true;
  };
  const auto skip_space = [&]() __attribute__((always_inline)) {
    // Compact texts have none: one test of the next byte is the usual cost.
    if (p < end && static_cast<unsigned char>(*p) <= ' ') {
      while (p < end && is_space(*p)) ++p;
    }
  };

  // Open containers: their node indexes; the outer ones already count.
  std::array<std::uint32_t, kMaxDepth> open;
  // Counts only the containers opened by this call; depth_ holds those around it, and their sum is
  // what the limit applies to.
  int depth = 0;

  for (;;) {
    // A value.
    skip_space();
    if (p == end) return false;
    switch (*p) {
      case '"':
        if (!plain_string()) return false;
        break;
      case '[':
      case '{': {
        if (depth_ + depth >= kMaxDepth) return false;
        const bool object = *p == '{';
        open[depth++] = static_cast<std::uint32_t>(nodes.size());
        // The extent is a placeholder until the closing bracket, when it becomes the index just
        // past the last node inside. In "[1,2]" read as a whole document the array is node 0, its
        // elements are 1 and 2, and its extent ends as 3.
        push_node(object ? NodeKind::object : NodeKind::array, p, 0);
        ++p;
        skip_space();
        if (p == end) return false;
        if (*p == (object ? '}' : ']')) {
          ++p;
          nodes[open[--depth]].extent = static_cast<std::uint32_t>(nodes.size());
          break;
        }
        // Goes straight to reading a value, so "[," fails there: a comma starts no value.
        if (!object) continue;  // the first element
        if (*p != '"' || !plain_string()) return false;
        skip_space();
        if (p == end || *p != ':') return false;
        ++p;
        continue;  // the first member's value
      }
      case 't':
      case 'n':
        // The length is tested first because four_bytes reads four bytes whatever is left. Both
        // words are loaded the same way, so byte order does not matter.
        if (end - p < 4 || four_bytes(p) != four_bytes(*p == 't' ? "true" : "null")) return false;
        push_node(*p == 't' ? NodeKind::true_literal : NodeKind::null, p, 4);
        p += 4;
        break;
      case 'f':
        if (end - p < 5 || four_bytes(p + 1) != four_bytes("alse")) return false;
        push_node(NodeKind::false_literal, p, 5);
        p += 5;
        break;
      default: {
        // Numbers of ordinary size only: short integers, and doubles whose
        // exponent leaves them far from the range limit.
        const char* start = p;
        const bool negative = *p == '-';
        if (negative) ++p;
        if (p == end || !is_digit(*p)) return false;
        const char* digits = p;
        if (*p == '0') {
          ++p;
          // A leading zero must stand alone, so "01" is turned away.
          if (p < end && is_digit(*p)) return false;
        } else {
          while (p < end && is_digit(*p)) ++p;
        }
        const std::size_t integer_digits = static_cast<std::size_t>(p - digits);
        bool real = false;
        if (p < end && *p == '.') {
          real = true;
          ++p;
          if (p == end || !is_digit(*p)) return false;
          while (p < end && is_digit(*p)) ++p;
        }
        int exponent = 0;
        if (p < end && (*p == 'e' || *p == 'E')) {
          real = true;
          ++p;
          bool negative_exponent = false;
          if (p < end && (*p == '+' || *p == '-')) negative_exponent = *p++ == '-';
          const char* exponent_digits = p;
          while (p < end && is_digit(*p)) exponent = exponent * 10 + (*p++ - '0');
          const std::ptrdiff_t count = p - exponent_digits;
          if (count == 0 || count > 3) return false;
          if (negative_exponent) exponent = -exponent;
        }
        NodeKind kind = NodeKind::real;
        if (!real) {
          // Eighteen digits are below 2^63 with either sign, so the kind can be settled without
          // computing the value.
          if (integer_digits > 18) return false;
          if (!negative) {
            kind = NodeKind::unsigned_integer;
          } else if (*digits != '0') {
            // "-0" keeps the kind real, in agreement with integer_kind.
            kind = NodeKind::signed_integer;
          }
        } else if (static_cast<std::ptrdiff_t>(integer_digits) + exponent >= 308) {
          // The number is below 10 to the power integer_digits + exponent, so a sum under 308
          // cannot exceed a double. "1.5e306" gives 307 and passes; "1.5e307" gives 308 and is
          // left, though it would fit.
          return false;
        }
        push_node(kind, start, static_cast<std::size_t>(p - start));
        break;
      }
    }

    // After a value: the next member or element, or the end of containers.
    for (;;) {
      if (depth == 0) {
        i_ = static_cast<std::size_t>(p - text);
        return true;
      }
      skip_space();
      if (p == end) return false;
      const bool object = nodes[open[depth - 1]].kind() == NodeKind::object;
      if (*p == (object ? '}' : ']')) {
        ++p;
        nodes[open[--depth]].extent = static_cast<std::uint32_t>(nodes.size());
        // A closed container is itself a finished value in the one around it, so the same checks
        // run again: "[[1]]" passes here twice.
        continue;
      }
      if (*p != ',') return false;
      ++p;
      // An array element follows directly; in an object the key and colon must be consumed first,
      // as the outer loop reads only values. A trailing comma, as in "[1,]", then fails because
      // "]" starts no value.
      if (!object) break;
      skip_space();
      if (p == end || *p != '"' || !plain_string()) return false;
      skip_space();
      if (p == end || *p != ':') return false;
      ++p;
      break;
    }
  }
}

// True only if nothing but whitespace follows the value. When other bytes follow, the result is
// false although i_ has moved past the value and its nodes are in place.
bool TextReader::read_rest_quickly() {
  if (!quick_value()) return false;
  skip_whitespace();
  return at_end();
}

}  // namespace bv
