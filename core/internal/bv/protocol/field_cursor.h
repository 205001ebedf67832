// The cursor that reads typed records straight from a text (see
// record_reader.h), for the configuration text and for requests in any
// shape: keys in any order, "op" anywhere (the record read from its first
// member once the operation is known, "op" passed over), the array form.
//
// A fault of the text (its grammar, the nesting limit, a repeated "op",
// characters after the document) is reported at once with its place. A fault
// of a field (a wrong type, an unknown, repeated or missing field, a wrong
// number of values) is placed too in a configuration. In a request it
// carries no place and loses to every fault of the text: the text is then
// read again from its first byte for its grammar alone, and the field fault
// is reported only when the text has none.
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

// How field faults are reported: placed at once, or kept for the end.
enum class FieldFaults { placed, kept };

class FieldCursor {
 public:
  struct Container {
    bool request = false;  // the request's own object or array
  };

  // `skipped` takes what values are read for their grammar alone, and must
  // be the reader's document; `strings` takes the strings with escapes and
  // must stay untouched by anyone else while the request is read.
  FieldCursor(TextReader& reader, Document& skipped, std::string& strings, FieldFaults faults = FieldFaults::kept)
      : reader_(reader), skipped_(skipped), strings_(strings), faults_(faults) {}

  // The request's own object or array, whose bracket the reader has entered
  // and whose operation name it has read. In the object form `op_key` is
  // where the key of "op" begins, and the reader stands either just after
  // the bracket or, when "op" came first, just after the operation name.
  // The next open_record opens it.
  void enter_request(RecordForm form, std::size_t op_key = std::string_view::npos);

  Status open_record(std::string_view type_name, Container& box, RecordForm& form);
  Status open_list(Container& box);
  Status next_member(Container& box, std::size_t index, bool& more, std::string_view& key);
  Status begin_value() { return reader_.member_colon(); }
  Error key_fault(std::string message) {
    if (faults_ == FieldFaults::placed) return reader_.fault_after_key(message);
    return field_fault(std::move(message));
  }
  Status next_element(Container& box, std::size_t index, bool& more);
  Status close_array_record(Container& box, std::size_t field_count);
  Error closed_fault(std::string message) {
    if (faults_ == FieldFaults::placed) return reader_.fault_reached(message);
    return field_fault(std::move(message));
  }
  void close(Container&) { reader_.leave_container(); }

  // An unsigned integer up to `max`; `expected` names its type in faults.
  Status read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected);
  Status read_f64(double& out);
  Status read_bool(bool& out);
  // A view of the text, or of `strings` for a string with escapes; both last
  // as long as the request's text and its buffers.
  Status read_string(std::string_view& out);

  // Reads one whole value at a value position for its grammar alone.
  Status skip_value();
  // The same into the first nodes of `skipped`, which describe it.
  Status read_whole_value();

 private:
  // The first fault of the text, if it has one, or else the field fault.
  Error field_fault(std::string message);
  Status text_fault();
  // A fault of the value just read.
  Error value_fault(std::string message) {
    if (faults_ == FieldFaults::placed) return reader_.fault_reached(message);
    return field_fault(std::move(message));
  }
  // A key at its opening quote, decoded; valid until the next key is read.
  Status read_key(std::string_view& key);
  // At a value position whose value is not what `expected` names.
  Error mismatch(std::string_view expected);
  // A number at a value position, as a field of `expected` takes it.
  Status read_number(Number& out, std::string_view expected);

  TextReader& reader_;
  Document& skipped_;
  std::string& strings_;
  FieldFaults faults_;
  std::string key_;

  // The request's own record, not yet opened by open_record.
  bool request_pending_ = false;
  RecordForm request_form_ = RecordForm::object;
  // Where the key of the request's "op" begins, and whether its first member
  // is still to come.
  std::size_t op_key_ = std::string_view::npos;
  bool request_from_first_ = false;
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
