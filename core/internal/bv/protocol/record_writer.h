// Records written from the same tables of fields that their readers are
// made of (see record_reader.h), keys in ascending byte order whatever order
// a table declares its fields in.
#pragma once

#include <array>
#include <cstddef>

#include "bv/json/writer.h"
#include "bv/protocol/record_reader.h"

namespace bv {

// The positions of a table's fields, ordered by their names byte by byte.
template <const auto& Table>
inline constexpr auto kKeyOrder = [] {
  constexpr auto& names = kNames<Table>;
  std::array<std::size_t, names.size()> order{};
  for (std::size_t k = 0; k < order.size(); ++k) {
    std::size_t at = k;
    while (at > 0 && names[k] < names[order[at - 1]]) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = k;
  }
  return order;
}();

// Writes one record: write_value(member) writes a field's value.
template <const auto& Table, class Record, class WriteValue>
void write_table_record(JsonWriter& out, const Record& record, WriteValue&& write_value) {
  out.put('{');
  for (std::size_t k = 0; k < kFieldCount<Table>; ++k) {
    const std::size_t field = kKeyOrder<Table>[k];
    if (k > 0) out.put(',');
    out.plain_string(kNames<Table>[field]);
    out.put(':');
    visit_field<Table, bool>(field, [&](const auto& entry) {
      write_value(record.*entry.member);
      return true;
    });
  }
  out.put('}');
}

}  // namespace bv
