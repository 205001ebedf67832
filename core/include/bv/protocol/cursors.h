// The two cursors that typed reading runs over (see record_reader.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bv/error.h"
#include "bv/json/document.h"
#include "bv/json/number.h"
#include "bv/json/reader.h"
#include "bv/protocol/record_reader.h"

namespace bv {

// Reads typed values straight from the text; every fault carries its position.
// A string read is valid until the next string is read.
class TextCursor {
 public:
  struct Container {};

  explicit TextCursor(TextReader& reader) : reader_(reader) {}

  Status open_record(std::string_view type_name, Container& box, RecordForm& form);
  Status open_list(Container& box);
  std::size_t size_hint(const Container&) const { return 0; }
  Status next_member(Container& box, std::size_t index, bool& more, std::string_view& key);
  Status begin_value() { return reader_.member_colon(); }
  Error key_fault(std::string message);
  Status next_element(Container& box, std::size_t index, bool& more);
  Status close_array_record(Container& box, std::size_t field_count);
  Error closed_fault(std::string message) { return reader_.fault_reached(message); }
  void close(Container&) { reader_.leave_container(); }

  Status read_u64(std::uint64_t& out);
  Status read_u32(std::uint32_t& out);
  Status read_f64(double& out);
  Status read_bool(bool& out);
  Status read_string(std::string_view& out);

 private:
  // The number at the current position, its grammar and range checked.
  Status read_number(Number& out, std::string_view expected);

  TextReader& reader_;
  std::string key_;
  std::string text_;
};

// Converts the values of a document, whose members the first pass kept in
// document order. Strings read are views of the text or the document's arena.
class TapeCursor {
 public:
  struct Container {
    std::size_t next = 0;  // the next member's key node, or the next element
    std::size_t end = 0;
  };

  TapeCursor(const Document& document, std::size_t root) : document_(document), current_(root) {}

  Status open_record(std::string_view type_name, Container& box, RecordForm& form);
  Status open_list(Container& box);
  // The number of elements of an open list.
  std::size_t size_hint(const Container& box) const;
  Status next_member(Container& box, std::size_t, bool& more, std::string_view& key) {
    more = box.next < box.end;
    if (more) {
      key = document_.bytes(document_.nodes[box.next]);
      current_ = box.next + 1;
      box.next = document_.after(current_);
    }
    return {};
  }
  Status begin_value() { return {}; }
  Error key_fault(std::string message) { return Error{std::move(message)}; }
  Status next_element(Container& box, std::size_t, bool& more) {
    more = box.next < box.end;
    if (more) {
      current_ = box.next;
      box.next = document_.after(current_);
    }
    return {};
  }
  Status close_array_record(Container& box, std::size_t field_count);
  Error closed_fault(std::string message) { return Error{std::move(message)}; }
  void close(Container&) {}

  Status read_u64(std::uint64_t& out);
  Status read_u32(std::uint32_t& out);
  Status read_f64(double& out);
  Status read_bool(bool& out);
  Status read_string(std::string_view& out) {
    const NodeKind kind = node().kind();
    if (kind != NodeKind::string && kind != NodeKind::escaped_string) [[unlikely]] return wrong_type("a string");
    out = document_.bytes(node());
    return {};
  }

  // The document and the node at the cursor, for readers that recognise a
  // record's usual shape at a glance.
  const Document& document() const { return document_; }
  std::size_t position() const { return current_; }

 private:
  const Node& node() const { return document_.nodes[current_]; }
  Error wrong_type(std::string_view expected) const;

  const Document& document_;
  std::size_t current_;
};

}  // namespace bv
