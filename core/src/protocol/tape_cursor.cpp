/*
 * Reads record fields from a parsed document, where values are nodes in one sequence and current_
 * is the index of the value to read. Opening a container yields the index range of its contents,
 * which the other container methods work through. Scalars are converted from the node's bytes, and
 * faults carry a message without a position.
 */
#include <limits>

#include "bv/json/describe.h"
#include "bv/protocol/cursors.h"

namespace bv {

Error TapeCursor::wrong_type(std::string_view expected) const {
  std::string message = "invalid type: ";
  message += describe(document_, node());
  message += ", expected ";
  message += expected;
  return Error{std::move(message)};
}

Status TapeCursor::open_record(std::string_view type_name, Container& box, RecordForm& form) {
  const Node& record = node();
  if (record.kind() == NodeKind::object) {
    form = RecordForm::object;
  } else if (record.kind() == NodeKind::array) {
    form = RecordForm::array;
  } else {
    return wrong_type(type_name);
  }
  // The contents start right after the container's own node and stop before its extent; when the
  // two are equal the container is empty.
  box = Container{current_ + 1, record.extent};
  return {};
}

Status TapeCursor::open_list(Container& box) {
  if (node().kind() != NodeKind::array) return wrong_type("a sequence");
  box = Container{current_ + 1, node().extent};
  return {};
}

// Walks the values still ahead in the box, stepping with after, and leaves the box as it was; the
// cost grows with their number.
std::size_t TapeCursor::size_hint(const Container& box) const {
  std::size_t count = 0;
  for (std::size_t k = box.next; k < box.end; k = document_.after(k)) ++count;
  return count;
}



// The box must already be past the record's fields. With 3 fields and 5 elements, 2 are still
// ahead, so the message reports length 5, expected 3.
Status TapeCursor::close_array_record(Container& box, std::size_t field_count) {
  if (box.next >= box.end) return {};
  return Error{too_many_values_message(field_count + size_hint(box), field_count)};
}

Status TapeCursor::read_u64(std::uint64_t& out) {
  switch (node().kind()) {
    case NodeKind::unsigned_integer:
      out = unsigned_value(document_.bytes(node()));
      return {};
    case NodeKind::signed_integer: {
      std::string message = "invalid value: ";
      message += describe(document_, node());
      message += ", expected u64";
      return Error{std::move(message)};
    }
    default: return wrong_type("u64");
  }
}

// 4294967295 is the largest value accepted; 4294967296 falls through to share the "invalid value"
// message of signed integers, while other kinds are type faults.
Status TapeCursor::read_u32(std::uint32_t& out) {
  switch (node().kind()) {
    case NodeKind::unsigned_integer: {
      const std::uint64_t value = unsigned_value(document_.bytes(node()));
      if (value <= std::numeric_limits<std::uint32_t>::max()) {
        out = static_cast<std::uint32_t>(value);
        return {};
      }
      [[fallthrough]];
    }
    case NodeKind::signed_integer: {
      std::string message = "invalid value: ";
      message += describe(document_, node());
      message += ", expected u32";
      return Error{std::move(message)};
    }
    default: return wrong_type("u32");
  }
}

// Integers are accepted too; those beyond 2^53 may be rounded to the nearest double.
Status TapeCursor::read_f64(double& out) {
  switch (node().kind()) {
    case NodeKind::unsigned_integer: out = static_cast<double>(unsigned_value(document_.bytes(node()))); return {};
    case NodeKind::real: out = real_value(document_.bytes(node())); return {};
    case NodeKind::signed_integer: out = number_value(document_.bytes(node())).as_double(); return {};
    default: return wrong_type("f64");
  }
}

Status TapeCursor::read_bool(bool& out) {
  const NodeKind kind = node().kind();
  if (kind != NodeKind::true_literal && kind != NodeKind::false_literal) return wrong_type("a boolean");
  out = kind == NodeKind::true_literal;
  return {};
}


}  // namespace bv
