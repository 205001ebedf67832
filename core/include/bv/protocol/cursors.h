// The cursor that reads a configuration text straight into its records
// (see record_reader.h).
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

}  // namespace bv
