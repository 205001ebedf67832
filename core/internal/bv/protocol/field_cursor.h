// The cursor that reads typed records straight from a text (see
// record_reader.h), for the configuration text and for requests in any
// shape: keys in any order, "op" anywhere (passed over: the operation is
// known), the array form.
//
// A fault of the text (its grammar, the nesting limit, characters after the
// document) is reported at once with its place. A fault of a field (a wrong
// type, an unknown, repeated or missing field, a wrong number of values) is
// placed too in a configuration. A request's text has been read whole for
// its grammar before its fields are read, so a fault of its fields is its
// only one, and carries no place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bv/error.h"
#include "bv/json/document.h"
#include "bv/json/number.h"
#include "bv/json/reader.h"
#include "bv/protocol/record_reader.h"

namespace bv {

// How field faults are reported: placed, or without a place.
enum class FieldFaults { placed, unplaced };

class FieldCursor {
 public:
  struct Container {
    bool request = false;  // the request's own object or array
  };

  // `strings` takes the strings with escapes and must stay untouched by
  // anyone else while the text is read. Values read for their grammar alone
  // go into the reader's document.
  FieldCursor(TextReader& reader, std::string& strings, FieldFaults faults)
      : reader_(reader), strings_(strings), faults_(faults) {}

  // The next open_record opens the request's own object or array, whose
  // operation name has been read already.
  void enter_request() { request_pending_ = true; }

  Status open_record(std::string_view type_name, Container& box, RecordForm& form);
  Status open_list(Container& box);
  Status next_member(Container& box, std::size_t index, bool& more, std::string_view& key);
  Status begin_value() { return reader_.member_colon(); }
  Error key_fault(std::string message) {
    if (faults_ == FieldFaults::placed) return reader_.fault_after_key(message);
    return Error{std::move(message)};
  }
  Status next_element(Container& box, std::size_t index, bool& more);
  Status close_array_record(Container& box, std::size_t field_count);
  // A fault found at a closing bracket, or of the value just read.
  Error closed_fault(std::string message) {
    if (faults_ == FieldFaults::placed) return reader_.fault_reached(message);
    return Error{std::move(message)};
  }
  void close(Container&) { reader_.leave_container(); }

  // An unsigned integer up to `max`; `expected` names its type in faults.
  Status read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected);
  Status read_f64(double& out);
  Status read_bool(bool& out);
  // A view of the text, or of `strings` for a string with escapes; both last
  // as long as the request's text and its buffers.
  Status read_string(std::string_view& out);

 private:
  // At a value position whose value is not what `expected` names.
  Error mismatch(std::string_view expected);
  // A number at a value position, as a field of `expected` takes it.
  Status read_number(Number& out, std::string_view expected);

  TextReader& reader_;
  std::string& strings_;
  FieldFaults faults_;
  std::string key_;  // the last key read, decoded
  // The request's own record, not yet opened by open_record.
  bool request_pending_ = false;
};

struct Config;
struct Role;
struct Snapshot;
struct Cell;

// A value read by the type it goes into.
inline Status read_value(FieldCursor& cursor, std::uint64_t& out) { return cursor.read_unsigned(out, UINT64_MAX, "u64"); }
inline Status read_value(FieldCursor& cursor, std::uint32_t& out) {
  std::uint64_t value = 0;
  BV_TRY(cursor.read_unsigned(value, UINT32_MAX, "u32"));
  out = static_cast<std::uint32_t>(value);
  return {};
}
inline Status read_value(FieldCursor& cursor, double& out) { return cursor.read_f64(out); }
inline Status read_value(FieldCursor& cursor, bool& out) { return cursor.read_bool(out); }
inline Status read_value(FieldCursor& cursor, std::string_view& out) { return cursor.read_string(out); }
inline Status read_value(FieldCursor& cursor, std::string& out) {
  std::string_view text;
  BV_TRY(cursor.read_string(text));
  out.assign(text);
  return {};
}
Status read_value(FieldCursor& cursor, Config& out);
Status read_value(FieldCursor& cursor, Role& out);
Status read_value(FieldCursor& cursor, Snapshot& out);
Status read_value(FieldCursor& cursor, Cell& out);
template <class T>
Status read_value(FieldCursor& cursor, std::vector<T>& out) {
  FieldCursor::Container box{};
  BV_TRY(cursor.open_list(box));
  for (std::size_t index = 0;; ++index) {
    bool more = false;
    BV_TRY(cursor.next_element(box, index, more));
    if (!more) break;
    BV_TRY(read_value(cursor, out.emplace_back()));
  }
  cursor.close(box);
  return {};
}

}  // namespace bv
