#include <array>

#include "bv/json/number.h"

#include "bv/protocol/config_reader.h"
#include "bv/protocol/cursors.h"
#include "bv/protocol/request.h"

namespace bv {
namespace {

constexpr std::array<std::string_view, 6> kSnapshotFields = {
    "version", "config", "encounter", "next_decision_id", "rng_state", "cells"};
constexpr std::array<std::string_view, 5> kCellFields = {"role", "context", "action", "score", "samples"};
constexpr RecordDesc kSnapshotDesc{"struct Snapshot", "struct Snapshot", kSnapshotFields, 6};
constexpr RecordDesc kCellDesc{"struct Cell", "struct Cell", kCellFields, 5};

Status read_cell(TapeCursor& cursor, Cell& cell) {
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

// A cell as snapshots write it: an object of the five members in their
// written order (keys ascending), each of the type its field takes. Read at a
// glance, it gives what the general reading would; any other form is left
// to that.
bool read_written_cell(const TapeCursor& cursor, Cell& cell) {
  static constexpr std::string_view kWrittenOrder[] = {"action", "context", "role", "samples", "score"};
  const Document& document = cursor.document();
  const std::size_t at = cursor.position();
  const Node& record = document.nodes[at];
  if (record.kind() != NodeKind::object || record.extent != at + 11) return false;
  const Node* members = &document.nodes[at + 1];
  for (std::size_t k = 0; k < 5; ++k) {
    if (members[2 * k].kind() != NodeKind::string || document.bytes(members[2 * k]) != kWrittenOrder[k]) return false;
  }
  const auto is_string = [](const Node& node) {
    return node.kind() == NodeKind::string || node.kind() == NodeKind::escaped_string;
  };
  const Node& samples = members[7];
  const Node& score = members[9];
  if (!is_string(members[1]) || !is_string(members[3]) || !is_string(members[5]) ||
      samples.kind() != NodeKind::unsigned_integer ||
      (score.kind() != NodeKind::real && score.kind() != NodeKind::unsigned_integer)) {
    return false;
  }
  cell.action = document.bytes(members[1]);
  cell.context = document.bytes(members[3]);
  cell.role = document.bytes(members[5]);
  cell.samples = unsigned_value(document.bytes(samples));
  cell.score = score.kind() == NodeKind::real ? real_value(document.bytes(score))
                                              : static_cast<double>(unsigned_value(document.bytes(score)));
  return true;
}

}  // namespace

Status read_snapshot(TapeCursor& cursor, Snapshot& snapshot) {
  return read_record(cursor, kSnapshotDesc, [&](std::size_t field) -> Status {
    switch (field) {
      case 0: return cursor.read_u32(snapshot.version);
      case 1: return read_config(cursor, snapshot.config);
      case 2: return cursor.read_u64(snapshot.encounter);
      case 3: return cursor.read_u64(snapshot.next_decision_id);
      case 4: return read_owned_string(cursor, snapshot.rng_state);
      default:
        return read_list(
            cursor,
            [&]() -> Status {
              Cell& cell = snapshot.cells.emplace_back();
              if (read_written_cell(cursor, cell)) return {};
              return read_cell(cursor, cell);
            },
            [&](std::size_t count) { snapshot.cells.reserve(count); });
    }
  });
}

}  // namespace bv
