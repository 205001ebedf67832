// Compact JSON output into one growing block from malloc, which becomes the
// response itself: a text is written once, in place, and handed over whole.
// Writers put the punctuation in themselves, keys in ascending byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bv/json/digits.h"

namespace bv {

// A text in one block from malloc, NUL-terminated; released with std::free.
class OwnedText {
 public:
  OwnedText() = default;
  OwnedText(char* data, std::size_t size) : data_(data), size_(size) {}
  OwnedText(const OwnedText&) = delete;
  OwnedText& operator=(const OwnedText&) = delete;
  OwnedText(OwnedText&& other) noexcept : data_(std::exchange(other.data_, nullptr)), size_(other.size_) {}
  OwnedText& operator=(OwnedText&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  ~OwnedText() { std::free(data_); }

  std::string_view view() const { return data_ == nullptr ? std::string_view() : std::string_view(data_, size_); }
  operator std::string_view() const { return view(); }  // NOLINT: reads like the text it is
  std::string str() const { return std::string(view()); }
  std::size_t size() const { return size_; }
  // Gives the block up; the caller releases it with std::free.
  char* release() { return std::exchange(data_, nullptr); }

  friend bool operator==(const OwnedText& a, std::string_view b) { return a.view() == b; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// A copy of a text in a block of its own.
OwnedText owned_copy(std::string_view text);

class JsonWriter {
 public:
  JsonWriter() = default;
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;
  ~JsonWriter() { std::free(begin_); }

  // Room for `bytes` more output, so that a document of known size is
  // written without growing on the way.
  void reserve(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - cur_) < bytes) grow(bytes);
  }
  // The text written so far, NUL-terminated; the writer is empty afterwards.
  OwnedText take();
  std::size_t size() const { return static_cast<std::size_t>(cur_ - begin_); }

  // Bytes written as they stand: punctuation, keys, fixed parts.
  void raw(std::string_view text) {
    if (text.empty()) return;  // an empty view may hold no pointer at all
    reserve(text.size());
    std::memcpy(cur_, text.data(), text.size());
    cur_ += text.size();
  }
  template <std::size_t N>
  void literal(const char (&text)[N]) {
    reserve(N - 1);
    std::memcpy(cur_, text, N - 1);
    cur_ += N - 1;
  }
  void put(char c) {
    reserve(1);
    *cur_++ = c;
  }
  // A JSON string with the escapes of the writing rules.
  void string(std::string_view text) {
    put('"');
    string_content(text);
    put('"');
  }
  // The escaped content of a string, without the quotes.
  void string_content(std::string_view text);
  // A string that needs no escape, written as it is: the engine's own
  // identifiers (checked when the configuration was validated) and hex texts.
  void plain_string(std::string_view text) {
    reserve(text.size() + 2);
    *cur_++ = '"';
    if (!text.empty()) std::memcpy(cur_, text.data(), text.size());
    cur_ += text.size();
    *cur_++ = '"';
  }
  void boolean(bool value) {
    if (value) {
      literal("true");
    } else {
      literal("false");
    }
  }
  void uint(std::uint64_t value);
  void real(double value) {
    reserve(kMaxDoubleText);
    cur_ = write_double(cur_, value);
  }

  // For a run of pieces whose total size is known: reserve room for all of
  // them, take the cursor, write with the put_ functions below, give it back.
  char* cursor() { return cur_; }
  void advance_to(char* at) { cur_ = at; }

 private:
  void grow(std::size_t bytes);

  char* begin_ = nullptr;  // [begin_, cur_) is the text; [cur_, end_) spare room
  char* cur_ = nullptr;
  char* end_ = nullptr;
};

// Unchecked pieces for room reserved ahead; each returns the end of what it wrote.
template <std::size_t N>
char* put_literal(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}
// Copies n bytes; short texts (identifiers mostly) in two overlapping
// moves of eight or four bytes, without a call.
inline void copy_bytes(char* to, const char* from, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t head;
    std::uint64_t tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n > 0) {
    std::memcpy(to, from, n);
  }
}

// A string that needs no escape, between quotes.
inline char* put_plain_string(char* at, std::string_view text) {
  *at++ = '"';
  copy_bytes(at, text.data(), text.size());
  at += text.size();
  *at++ = '"';
  return at;
}
// At most 20 digits.
char* put_uint(char* at, std::uint64_t value);
// The number of digits put_uint writes.
inline std::size_t uint_length(std::uint64_t value) {
  std::size_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// Appends text as a JSON string: quotes, the two-character escapes, \u00xx
// for other control characters, everything else unchanged.
void append_json_string(std::string& out, std::string_view text);
// Appends a key as a JSON string and the colon after it.
void append_json_key(std::string& out, std::string_view key);
// Appends a member whose value is a count: the key, its colon, the digits.
void append_json_count(std::string& out, std::string_view key, std::uint64_t value);
// Appends the texts as a JSON array of strings.
void append_json_strings(std::string& out, const std::vector<std::string>& texts);
void append_double(std::string& out, double value);
std::string format_double(double value);

}  // namespace bv
