#include <array>

#include "bv/protocol/config_reader.h"
#include "bv/protocol/field_cursor.h"
#include "bv/protocol/request.h"
#include "bv/protocol/request_fields.h"

namespace bv {
namespace {

Status read_cell(FieldCursor& cursor, Cell& cell) {
  return read_record(cursor, kCellDesc, [&](std::size_t field) -> Status {
    switch (field) {
      case 0: return cursor.read_string(cell.role);
      case 1: return cursor.read_string(cell.context);
      case 2: return cursor.read_string(cell.action);
      case 3: return cursor.read_f64(cell.score);
      default: return cursor.read_u64(cell.samples);
    }
  });
}

}  // namespace

Status read_snapshot(FieldCursor& cursor, Snapshot& snapshot) {
  return read_record(cursor, kSnapshotDesc, [&](std::size_t field) -> Status {
    switch (field) {
      case 0: return cursor.read_u32(snapshot.version);
      case 1: return read_config(cursor, snapshot.config);
      case 2: return cursor.read_u64(snapshot.encounter);
      case 3: return cursor.read_u64(snapshot.next_decision_id);
      case 4: return read_owned_string(cursor, snapshot.rng_state);
      default:
        return read_list(cursor, [&]() -> Status { return read_cell(cursor, snapshot.cells.emplace_back()); });
    }
  });
}

}  // namespace bv
