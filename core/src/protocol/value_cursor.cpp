/*
 * Reads typed values out of an already parsed tree, where current_ marks the value that the next
 * call looks at. Opening a record or list hands the caller a box for that container; stepping by
 * index then moves current_ to a child, which a read or a further open takes from there. A value
 * of the wrong kind gives an Error, and the output arguments keep what they held.
 */
#include "bv/protocol/cursors.h"

#include <limits>

namespace bv {
namespace {
Error wrong_type(const Value& value, std::string_view expected) {
  return Error{"invalid type: " + describe(value) + ", expected " + std::string(expected)};
}
}  // namespace

Status ValueCursor::open_record(std::string_view type_name, Container& box, RecordForm& form) {
  if (current_->kind == Value::Kind::object) {
    form = RecordForm::object;
  } else if (current_->kind == Value::Kind::array) {
    form = RecordForm::array;
  } else {
    return wrong_type(*current_, type_name);
  }
  box = current_;
  return {};
}

Status ValueCursor::open_list(Container& box) {
  if (current_->kind != Value::Kind::array) return wrong_type(*current_, "a sequence");
  box = current_;
  return {};
}

// The box, not current_, remembers the container, because reading a nested child leaves current_
// deeper in the tree. Past the last index, more is false and key and current_ stay as they were.
Status ValueCursor::next_member(Container& box, std::size_t index, bool& more,
                                std::string_view& key) {
  more = index < box->items.size();
  if (more) {
    key = box->keys[index];
    current_ = &box->items[index];
  }
  return {};
}

Status ValueCursor::next_element(Container& box, std::size_t index, bool& more) {
  more = index < box->items.size();
  if (more) current_ = &box->items[index];
  return {};
}

// Only surplus items fail here: 5 items for 3 fields is an error, while 2 items pass.
Status ValueCursor::close_array_record(Container& box, std::size_t field_count) {
  if (box->items.size() > field_count) {
    return Error{too_many_values_message(box->items.size(), field_count)};
  }
  return {};
}

Status ValueCursor::read_u64(std::uint64_t& out) {
  switch (current_->kind) {
    case Value::Kind::unsigned_integer: out = current_->unsigned_integer; return {};
    case Value::Kind::signed_integer:
      return Error{"invalid value: " + describe(*current_) + ", expected u64"};
    default: return wrong_type(*current_, "u64");
  }
}

Status ValueCursor::read_u32(std::uint32_t& out) {
  switch (current_->kind) {
    case Value::Kind::unsigned_integer:
      // 4294967295 still fits; 4294967296 falls through to the invalid value error, since its kind
      // is right and only its size is wrong.
      if (current_->unsigned_integer <= std::numeric_limits<std::uint32_t>::max()) {
        out = static_cast<std::uint32_t>(current_->unsigned_integer);
        return {};
      }
      [[fallthrough]];
    case Value::Kind::signed_integer:
      return Error{"invalid value: " + describe(*current_) + ", expected u32"};
    default: return wrong_type(*current_, "u32");
  }
}

Status ValueCursor::read_f64(double& out) {
  switch (current_->kind) {
    // Integers beyond 2^53 may lose their lowest digits as a double.
    case Value::Kind::unsigned_integer: out = static_cast<double>(current_->unsigned_integer); return {};
    case Value::Kind::signed_integer: out = static_cast<double>(current_->signed_integer); return {};
    case Value::Kind::real: out = current_->real; return {};
    default: return wrong_type(*current_, "f64");
  }
}

Status ValueCursor::read_bool(bool& out) {
  if (current_->kind != Value::Kind::boolean) return wrong_type(*current_, "a boolean");
  out = current_->boolean;
  return {};
}

Status ValueCursor::read_string(std::string& out) {
  if (current_->kind != Value::Kind::string) return wrong_type(*current_, "a string");
  out = std::move(current_->text);
  return {};
}

}  // namespace bv
