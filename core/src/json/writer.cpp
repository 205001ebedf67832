/*
 * Builds JSON text in one malloc'd block that the writer owns until take() hands it over as an
 * OwnedText. Code that writes through cur_ must first have reserved the bytes, and grow() is what
 * enlarges the block. The append_* helpers work on a std::string instead, and those that escape
 * run a short-lived writer and copy its result.
 */
#include "bv/json/writer.h"

#include <charconv>
#include <new>

#include "bv/json/scan.h"

namespace bv {
namespace {

// The escape of a byte that needs one, and its length.
std::size_t escape_of(unsigned char c, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out[0] = '\\';
  switch (c) {
    case '"': out[1] = '"'; return 2;
    case '\\': out[1] = '\\'; return 2;
    case '\b': out[1] = 'b'; return 2;
    case '\t': out[1] = 't'; return 2;
    case '\n': out[1] = 'n'; return 2;
    case '\f': out[1] = 'f'; return 2;
    case '\r': out[1] = 'r'; return 2;
    default:
      std::memcpy(out + 1, "u00", 3);
      out[4] = kHex[c >> 4];
      out[5] = kHex[c & 0xF];
      return 6;
  }
}

}  // namespace

OwnedText JsonWriter::take() {
  put('\0');
  // Steps back over the NUL so that size() counts the text alone.
  --cur_;
  OwnedText text(begin_, size());
  begin_ = cur_ = end_ = nullptr;
  return text;
}

// Capacity leaves out the NUL's byte: a first block of 1024 has capacity 1023, so the next one is
// at least 2046 bytes.
void JsonWriter::grow(std::size_t bytes) {
  const std::size_t used = size();
  const std::size_t capacity = static_cast<std::size_t>(end_ - begin_);
  std::size_t wanted = used + bytes + 1;  // one more for the terminating NUL
  if (wanted < 2 * capacity) wanted = 2 * capacity;
  if (wanted < 1024) wanted = 1024;  // most responses fit in the first block
  auto* block = static_cast<char*>(begin_ == nullptr ? std::malloc(wanted) : std::realloc(begin_, wanted));
  if (block == nullptr) throw std::bad_alloc();
  // Assigned only after the null check: a failed realloc leaves the old block alive and begin_
  // still owning it.
  begin_ = block;
  cur_ = block + used;
  end_ = block + wanted - 1;
}

void JsonWriter::string_content(std::string_view text) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t run = plain_run_end(text, from);
    raw(text.substr(from, run - from));
    if (run == text.size()) return;
    // Six bytes is the longest escape, and escape_of checks no bounds itself.
    reserve(6);
    cur_ += escape_of(static_cast<unsigned char>(text[run]), cur_);
    from = run + 1;
  }
}

char* put_uint(char* at, std::uint64_t value) {
  if (value < 10) {  // counts are mostly small
    *at = static_cast<char>('0' + value);
    return at + 1;
  }
  // The caller provides 20 bytes, enough for the largest value, 18446744073709551615, so to_chars
  // cannot run out of room.
  return std::to_chars(at, at + 20, value).ptr;
}

void JsonWriter::uint(std::uint64_t value) {
  reserve(20);
  cur_ = put_uint(cur_, value);
}

OwnedText owned_copy(std::string_view text) {
  JsonWriter writer;
  writer.raw(text);
  return writer.take();
}

void append_json_string(std::string& out, std::string_view text) {
  JsonWriter writer;
  writer.string(text);
  out += writer.take().view();
}

void append_json_key(std::string& out, std::string_view key) {
  append_json_string(out, key);
  out += ':';
}

void append_json_count(std::string& out, std::string_view key, std::uint64_t value) {
  append_json_key(out, key);
  char digits[20];
  out.append(digits, put_uint(digits, value));
}

void append_json_strings(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(out, texts[i]);
  }
  out += ']';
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

}  // namespace bv
