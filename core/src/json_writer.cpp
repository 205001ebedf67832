/*
 * Writes JSON into a std::string in two ways. The free functions append to a string whose size is
 * exactly its content, while JsonWriter keeps out_ larger than what is written and counts the
 * written bytes in used_. Its number writers claim the longest possible text, write in place and
 * give the rest back.
 */
#include "bv/json_writer.h"

#include "bv/json_scan.h"

#include <charconv>
#include <cstring>

namespace bv {

namespace {

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Appends bytes to the string with one size change.
char* grow(std::string& out, std::size_t count) {
  // The old size is taken before the resize, and the returned pointer holds only until the string
  // next changes size.
  const std::size_t old = out.size();
  out.resize(old + count);
  return out.data() + old;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  const std::size_t plain = plain_run_end(text, 0);
  if (plain == text.size()) {
    // The usual case: nothing to escape.
    char* p = grow(out, text.size() + 2);
    *p++ = '"';
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '"';
    return;
  }
  out.push_back('"');
  append_json_string_content(out, text);
  out.push_back('"');
}

void append_json_string_content(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t plain = plain_run_end(text, 0);
  std::size_t run = 0;
  // Bytes before `plain` need no check, but `run` stays 0 so that the first append copies them
  // too. For ab"c the scan starts at 2, appends ab and the escape, sets `run` to 3, and the last
  // append brings c.
  for (std::size_t k = plain; k < text.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(text[k]);
    if (!needs_escape(c)) continue;
    out.append(text.data() + run, k - run);
    run = k + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        char* p = grow(out, 6);
        std::memcpy(p, "\\u00", 4);
        p[4] = kHex[c >> 4];
        p[5] = kHex[c & 0xF];
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
}

void append_double(std::string& out, double value) {
  char text[kMaxDoubleText];
  out.append(text, write_double(text, value));
}

std::string format_double(double value) {
  std::string out;
  append_double(out, value);
  return out;
}

// Takes the largest of the bytes needed, twice the present size and, where doubling is not enough,
// 256. With size 256, 250 used and 20 more wanted, 270 is below 512, so the size becomes 512.
void JsonWriter::make_room(std::size_t count) {
  const std::size_t doubled = 2 * out_.size();
  const std::size_t needed = used_ + count;
  out_.resize(needed > doubled ? (needed > 256 ? needed : 256) : doubled);
}

void JsonWriter::string(std::string_view text) {
  if (plain_run_end(text, 0) == text.size()) {
    // The usual case: nothing to escape.
    plain_string(text);
    return;
  }
  separate();
  std::string escaped;
  append_json_string(escaped, text);
  raw(escaped);
}

void JsonWriter::boolean(bool value) {
  separate();
  if (value) {
    raw("true");
  } else {
    raw("false");
  }
}

void JsonWriter::uint(std::uint64_t value) {
  separate();
  constexpr std::size_t kMaxDigits = 20;
  char* p = room(kMaxDigits);
  char* end = std::to_chars(p, p + kMaxDigits, value).ptr;
  // For 42, two of the 20 bytes claimed are written and 18 go back; without this the unwritten
  // bytes would count as output.
  unused(kMaxDigits - static_cast<std::size_t>(end - p));
}

void JsonWriter::real(double value) {
  separate();
  char* p = room(kMaxDoubleText);
  char* end = write_double(p, value);
  unused(kMaxDoubleText - static_cast<std::size_t>(end - p));
}

}  // namespace bv
