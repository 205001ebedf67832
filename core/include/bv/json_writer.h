// Compact JSON output. Callers write object keys in ascending byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "bv/json/digits.h"

namespace bv {

// Writes one text into a buffer of its own, which grows by doubling and is
// handed over whole by take(): a response is written once, in place, with no
// copy per piece.
class JsonWriter {
 public:
  JsonWriter() = default;

  // Room for about `bytes` more output, so that a large document grows once.
  void reserve(std::size_t bytes) {
    if (out_.size() - used_ < bytes) make_room(bytes);
  }
  // The text written so far; the writer is empty afterwards.
  std::string take() {
    out_.resize(used_);
    used_ = 0;
    return std::move(out_);
  }

  // Bytes written as they stand: an envelope's fixed parts.
  void raw(std::string_view text) { std::memcpy(room(text.size()), text.data(), text.size()); }

  void begin_object() { separate(); put('{'); }
  void end_object() { put('}'); }
  void begin_array() { separate(); put('['); }
  void end_array() { put(']'); }
  // A document's field name; written as it is, so it must need no escape.
  void key(std::string_view name) {
    plain_string(name);
    put(':');
  }
  void string(std::string_view text);
  // A string that needs no escape, written as it is: the engine's own
  // identifiers (checked when the configuration was validated) and hex texts.
  void plain_string(std::string_view text) {
    separate();
    char* p = room(text.size() + 2);
    *p++ = '"';
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '"';
  }
  void boolean(bool value);
  void uint(std::uint64_t value);
  void real(double value);

 private:
  // A comma goes before every value or key that does not open its container
  // or follow a key.
  void separate() {
    if (used_ > 0) {
      const char last = out_[used_ - 1];
      if (last != '{' && last != '[' && last != ':') put(',');
    }
  }
  void put(char c) { *room(1) = c; }
  // The next `count` bytes of output, to be filled by the caller.
  char* room(std::size_t count) {
    if (out_.size() - used_ < count) make_room(count);
    char* at = out_.data() + used_;
    used_ += count;
    return at;
  }
  // Gives back the end of the last room() that was not filled.
  void unused(std::size_t count) { used_ -= count; }
  void make_room(std::size_t count);

  std::string out_;      // bytes [0, used_) are the text; the rest is spare room
  std::size_t used_ = 0;
};

// Appends text as a JSON string: quotes, the two-character escapes, \u00xx
// for other control characters, everything else unchanged.
void append_json_string(std::string& out, std::string_view text);
// The same escapes without the surrounding quotes.
void append_json_string_content(std::string& out, std::string_view text);

// The double rule's text of a finite double (see write_double).
void append_double(std::string& out, double value);
std::string format_double(double value);

}  // namespace bv
