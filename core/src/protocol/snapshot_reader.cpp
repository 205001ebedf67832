/*
 * Reads a snapshot and a cell by their field tables, handing the member a table picks to the
 * read_value overload for that member's type.
 */
#include "bv/protocol/field_cursor.h"
#include "bv/protocol/request_fields.h"

namespace bv {

Status read_value(FieldCursor& cursor, Snapshot& out) {
  return read_table_record<kSnapshotTable>(cursor, kSnapshotDesc, out,
                                           [&](auto& member) { return read_value(cursor, member); });
}

Status read_value(FieldCursor& cursor, Cell& out) {
  return read_table_record<kCellTable>(cursor, kCellDesc, out, [&](auto& member) { return read_value(cursor, member); });
}

}  // namespace bv
