// The JSON reader: one left-to-right pass over the bytes, stopping at the
// first fault, which it reports with the line and column it had reached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bv/error.h"
#include "bv/json/value.h"

namespace bv {

class TextReader {
 public:
  // Arrays and objects open at the same time, the outermost one included.
  static constexpr int kMaxDepth = 127;

  explicit TextReader(std::string_view text) : text_(text) {}

  // Reads one untyped value at a value position (whitespace skipped first).
  Status parse_value(Value& out);
  // After the document only whitespace may follow.
  Status finish();

  // Building blocks for the typed readers.
  void skip_whitespace() {
    while (i_ < text_.size()) {
      char c = text_[i_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
      ++i_;
    }
  }
  bool at_end() const { return i_ >= text_.size(); }
  char peek() const { return text_[i_]; }
  void advance() { ++i_; }
  std::size_t index() const { return i_; }
  std::string_view text() const { return text_; }

  // A fault at the point reached, or just after the byte only peeked at.
  Error fault_reached(std::string message) const { return fault_at(i_, std::move(message)); }
  Error fault_after_peek(std::string message) const {
    return fault_at(i_ < text_.size() ? i_ + 1 : i_, std::move(message));
  }
  Error fault_at(std::size_t index, std::string message) const;
  // A fault about a record's key: the record's closing step (whitespace, and a
  // directly following "}") still runs before the fault is placed.
  Error fault_after_key(std::string message) {
    skip_whitespace();
    if (!at_end() && peek() == '}') ++i_;
    return fault_reached(std::move(message));
  }

  // Each starts at its first byte (not yet consumed).
  Status parse_string(std::string& out);
  Status parse_number(Value& out);
  Status parse_literal(Value& out);
  // A literal, number or string, whichever the next byte starts.
  Status parse_scalar(Value& out);

  // Consumes an opening bracket, counting it against the nesting limit.
  Status enter_container();
  void leave_container() { --depth_; }

  // At a value position whose first byte (whitespace skipped) does not start
  // what the target expects: reads what is there and reports it as
  // "invalid type: ..., expected {expected}".
  Error mismatch(std::string_view expected);

  // Steps through an object after its "{": `more` is false once "}" is consumed.
  Status first_member(bool& more);
  Status next_member(bool& more);
  // The colon between a key and its value.
  Status member_colon();
  // Steps through an array after its "[": `more` is false once "]" is consumed.
  Status first_element(bool& more);
  Status next_element(bool& more);

 private:
  Status parse_hex_unit(std::uint32_t& unit);
  Status parse_escape(std::string& out);
  Status parse_array(Value& out);
  Status parse_object(Value& out);

  std::string_view text_;
  std::size_t i_ = 0;
  int depth_ = 0;
};

// Appends " at line L column C" for the byte index `index` of `text`.
void append_position(std::string& message, std::string_view text, std::size_t index);

// Reads a whole text as one untyped value (nesting limit and trailing check included).
Result<Value> read_json_value(std::string_view text);

}  // namespace bv
