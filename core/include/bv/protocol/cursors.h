// The two cursors that typed reading runs over (see record_reader.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bv/error.h"
#include "bv/json/reader.h"
#include "bv/json/value.h"
#include "bv/protocol/record_reader.h"

namespace bv {

// Reads typed values straight from the text; every fault carries its position.
class TextCursor {
 public:
  struct Container {};

  explicit TextCursor(TextReader& reader) : reader_(reader) {}

  Status open_record(std::string_view type_name, Container& box, RecordForm& form);
  Status open_list(Container& box);
  Status next_member(Container& box, std::size_t index, bool& more, std::string_view& key);
  Status begin_value() { return reader_.member_colon(); }
  Error key_fault(std::string message);
  Status next_element(Container& box, std::size_t index, bool& more);
  Status close_array_record(Container& box, std::size_t field_count);
  Error closed_fault(std::string message) { return reader_.fault_reached(std::move(message)); }
  void close(Container&) { reader_.leave_container(); }

  Status read_u64(std::uint64_t& out);
  Status read_u32(std::uint32_t& out);
  Status read_f64(double& out);
  Status read_bool(bool& out);
  Status read_string(std::string& out);

 private:
  TextReader& reader_;
  std::string key_;
};

// Converts values the reader kept; the strings are moved out of them.
class ValueCursor {
 public:
  using Container = Value*;

  explicit ValueCursor(Value& root) : current_(&root) {}

  Status open_record(std::string_view type_name, Container& box, RecordForm& form);
  Status open_list(Container& box);
  Status next_member(Container& box, std::size_t index, bool& more, std::string_view& key);
  Status begin_value() { return {}; }
  Error key_fault(std::string message) { return Error{std::move(message)}; }
  Status next_element(Container& box, std::size_t index, bool& more);
  Status close_array_record(Container& box, std::size_t field_count);
  Error closed_fault(std::string message) { return Error{std::move(message)}; }
  void close(Container&) {}

  Status read_u64(std::uint64_t& out);
  Status read_u32(std::uint32_t& out);
  Status read_f64(double& out);
  Status read_bool(bool& out);
  Status read_string(std::string& out);

 private:
  Value* current_;
};

}  // namespace bv
