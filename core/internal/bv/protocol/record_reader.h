// Strict typed reading of records over the field cursor (see
// field_cursor.h), each record from its table of fields.
//
// A cursor provides:
//   Container                       state of one open record or list
//   open_record(type_name, box, form)
//   next_member(box, index, more, key), begin_value(), key_fault(message)
//   next_element(box, index, more), close_array_record(box, field_count)
//   closed_fault(message), close(box)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bv/error.h"
#include "bv/same_text.h"

namespace bv {

enum class RecordForm { object, array };

struct RecordDesc {
  std::string_view type_name;    // expected part of type and short-array faults: "struct Config"
  std::span<const std::string_view> fields;  // declaration order
  std::size_t required;          // the first `required` fields must be given; the rest default
};

// What a fault about an unknown name says after it: ", expected `a`",
// ", expected `a` or `b`", ", expected one of `a`, `b`, `c`" or ", there are
// no fields", appended to `out`.
void append_expected_names(std::string& out, std::span<const std::string_view> names);
// "unknown field `key`, expected ..." with the record's fields.
std::string unknown_field_message(std::string_view key, const RecordDesc& desc);
// "duplicate field `key`" and "missing field `key`".
std::string duplicate_field_message(std::string_view key);
std::string missing_field_message(std::string_view key);
// "invalid length N, expected <type_name> with K elements" (or "1 element").
std::string too_few_values_message(std::size_t given, const RecordDesc& desc);
// "invalid length N, expected K elements in sequence" (or "1 element in sequence").
std::string too_many_values_message(std::size_t given, std::size_t field_count);

// One field of a record's table: its name, where its value goes (its type
// tells how it is read) and whether it must be given.
template <class Record, class Value>
struct Field {
  std::string_view name;
  Value Record::*member;
  bool required = true;  // else left out by default; such fields come last
};

template <const auto& Table>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(Table)>>;

// The names of a table's fields, in declaration order.
template <const auto& Table>
inline constexpr auto kNames = std::apply(
    [](const auto&... field) { return std::array<std::string_view, sizeof...(field)>{field.name...}; }, Table);

// The description of a record made of its table.
template <const auto& Table>
constexpr RecordDesc record_desc(std::string_view type_name) {
  std::size_t required = 0;
  std::apply([&](const auto&... field) { ((required += field.required ? 1 : 0), ...); }, Table);
  return RecordDesc{type_name, kNames<Table>, required};
}

// visit(field) for field number `k` of the table, its result returned.
// (A lambda's call operator takes the attribute in this spelling only.)
template <const auto& Table, class Outcome, class Visit>
[[gnu::always_inline]] inline Outcome visit_field(std::size_t k, Visit&& visit) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
    Outcome outcome{};
    static_cast<void>(((k == I && ((outcome = visit(std::get<I>(Table))), true)) || ...));
    return outcome;
  }(std::make_index_sequence<kFieldCount<Table>>{});
}

// Reads one record of the table's fields; read_value(member) reads a field's
// value from the cursor into the member it goes into.
template <const auto& Table, class Cursor, class Record, class ReadValue>
Status read_table_record(Cursor& cursor, const RecordDesc& desc, Record& record, ReadValue&& read_value) {
  const auto read_field = [&](std::size_t k) {
    return visit_field<Table, Status>(k, [&](const auto& field) { return read_value(record.*field.member); });
  };
  typename Cursor::Container box{};
  RecordForm form = RecordForm::object;
  BV_TRY(cursor.open_record(desc.type_name, box, form));
  const std::size_t field_count = desc.fields.size();

  if (form == RecordForm::object) {
    std::uint32_t seen = 0;
    for (std::size_t member = 0;; ++member) {
      bool more = false;
      std::string_view key;
      BV_TRY(cursor.next_member(box, member, more, key));
      if (!more) break;
      std::size_t field = 0;
      while (field < field_count && !same_text(desc.fields[field], key)) ++field;
      if (field == field_count) return cursor.key_fault(unknown_field_message(key, desc));
      if (seen & (1u << field)) {
        return cursor.key_fault(duplicate_field_message(key));
      }
      seen |= 1u << field;
      BV_TRY(cursor.begin_value());
      BV_TRY(read_field(field));
    }
    for (std::size_t field = 0; field < desc.required; ++field) {
      if (!(seen & (1u << field))) {
        return cursor.closed_fault(missing_field_message(desc.fields[field]));
      }
    }
  } else {
    for (std::size_t field = 0; field < field_count; ++field) {
      bool more = false;
      BV_TRY(cursor.next_element(box, field, more));
      if (!more) {
        if (field >= desc.required) {
          cursor.close(box);
          return {};
        }
        return cursor.closed_fault(too_few_values_message(field, desc));
      }
      BV_TRY(read_field(field));
    }
    BV_TRY(cursor.close_array_record(box, field_count));
  }
  cursor.close(box);
  return {};
}

}  // namespace bv
