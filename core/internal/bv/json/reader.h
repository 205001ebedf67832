// The JSON reader: one left-to-right pass over the bytes, stopping at the
// first fault, which it reports with the line and column it had reached.
// Values read whole go into a document (see document.h); the typed reader of
// the configuration text uses the building blocks directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bv/error.h"
#include "bv/json/characters.h"
#include "bv/json/document.h"
#include "bv/json/lexer.h"
#include "bv/json/scan.h"

namespace bv {

class TextReader {
 public:
  // Arrays and objects open at the same time, the outermost one included.
  static constexpr int kMaxDepth = 127;

  // `document` receives the values that parse_value reads; its text must be `text`.
  explicit TextReader(std::string_view text, Document* document = nullptr)
      : text_(text), document_(document) {}

  // Reads one whole value at a value position (whitespace skipped first)
  // and appends its nodes to the document (see tree_reader.h).
  Status parse_value();
  // After the document only whitespace may follow.
  Status finish();

  // Goes on from `index` of the text, a point the text was read to without
  // fault.
  void seek(std::size_t index) { i_ = index; }
  // At a value position inside a container: the fault of a literal or number
  // there, as parse_value finds it. Nothing else is looked at.
  Status scalar_fault();

  // Building blocks for the typed readers.
  void skip_whitespace() {
    while (i_ < text_.size() && is_json_whitespace(text_[i_])) ++i_;
  }
  bool at_end() const { return i_ >= text_.size(); }
  char peek() const { return text_[i_]; }
  void advance() { ++i_; }
  std::size_t index() const { return i_; }
  std::string_view text() const { return text_; }

  // A fault at the point reached, or just after the byte only peeked at.
  Error fault_reached(std::string_view message) const { return fault_at(i_, message); }
  Error fault_after_peek(std::string_view message) const {
    return fault_at(i_ < text_.size() ? i_ + 1 : i_, message);
  }
  Error fault_at(std::size_t index, std::string_view message) const;
  // A fault about a record's key: the record's closing step (whitespace, and a
  // directly following "}") still runs before the fault is placed.
  Error fault_after_key(std::string_view message) {
    skip_whitespace();
    if (!at_end() && peek() == '}') ++i_;
    return fault_reached(message);
  }

  // Each starts at its first byte (not yet consumed). A string is a view of
  // the text, or of `decoded` when it has escapes: it is decoded onto the end.
  Status parse_string(std::string& decoded, std::string_view& out) {
    if (const std::size_t after = scan_plain_string(text_, i_); after != std::string_view::npos) {
      out = text_.substr(i_ + 1, after - i_ - 2);
      i_ = after;
      return {};
    }
    return parse_escaped_string(decoded, out);
  }
  // Checks the grammar and range of one number and classifies it; its value
  // comes from number_value over text()[start, index()).
  Status parse_number(NodeKind& kind);
  Status parse_literal(NodeKind& kind);
  // A literal or number at a value's first byte that is no quote or
  // bracket; any other byte there is no value.
  Status parse_scalar(NodeKind& kind);

  // Consumes an opening bracket, counting it against the nesting limit.
  Status enter_container() {
    if (depth_ >= kMaxDepth) [[unlikely]] return fault_after_peek("recursion limit exceeded");
    ++depth_;
    ++i_;
    return {};
  }
  void leave_container() { --depth_; }

  // At a value position whose first byte (whitespace skipped) does not start
  // what the target expects: what is there, as "invalid type: {found},
  // expected {expected}" names it. A scalar is read (its own faults first);
  // a bracket is not, and stays unread.
  Status found_value(std::string& found);
  // That fault, placed at the point reached.
  Error mismatch(std::string_view expected);
  // Reads one whole value for its grammar alone; its nodes are dropped.
  Status skip_value() {
    document_->nodes.clear();
    document_->arena.clear();
    return parse_value();
  }

  // Steps through an object after its "{" or a member's value, or an array
  // after its "[" or a value: `more` is false once the closing bracket is
  // consumed.
  Status first_member(bool& more) { return step('}', true, more); }
  Status next_member(bool& more) { return step('}', false, more); }
  Status first_element(bool& more) { return step(']', true, more); }
  Status next_element(bool& more) { return step(']', false, more); }
  // The colon between a key and its value.
  Status member_colon();

 private:
  // Appends a string node for the string at the current byte.
  Status push_string();
  // Whitespace, tested by one comparison where there is none.
  void skip_space() {
    if (i_ < text_.size() && static_cast<unsigned char>(text_[i_]) <= ' ') skip_whitespace();
  }

  // The step of the four above in a container closed by `close`.
  Status step(char close, bool first, bool& more);
  Status parse_escaped_string(std::string& decoded, std::string_view& out);
  Status parse_hex_unit(std::uint32_t& unit);
  Status parse_escape(std::string& out);
  void push(NodeKind kind, std::size_t start, std::size_t extent) {
    document_->nodes.push_back(Node{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(extent),
                                    static_cast<std::uint32_t>(kind)});
  }

  std::string_view text_;
  Document* document_;
  std::size_t i_ = 0;
  int depth_ = 0;
};

[[gnu::always_inline]] inline Status TextReader::step(char close, bool first, bool& more) {
  const bool object = close == '}';
  skip_whitespace();
  if (at_end()) return fault_reached(object ? "EOF while parsing an object" : "EOF while parsing a list");
  more = peek() != close;
  if (!more) {
    ++i_;
    return {};
  }
  if (!first) {
    if (peek() != ',') return fault_after_peek(object ? "expected `,` or `}`" : "expected `,` or `]`");
    ++i_;
    skip_whitespace();
    if (at_end()) return fault_reached("EOF while parsing a value");
    if (peek() == close) return fault_after_peek("trailing comma");
  }
  if (object && peek() != '"') return fault_after_peek("key must be a string");
  return {};
}

inline Status TextReader::member_colon() {
  skip_whitespace();
  if (at_end()) return fault_reached("EOF while parsing an object");
  if (peek() != ':') return fault_after_peek("expected `:`");
  ++i_;
  return {};
}

// Reads a whole text as one document (nesting limit and trailing check included).
Status read_document(std::string_view text, Document& document);

}  // namespace bv
