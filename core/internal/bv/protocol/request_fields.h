// The fields of each request operation and of a restore's snapshot, in
// declaration order, each with where its value goes (its type tells how it
// is read) and whether it must be given: the one table that every reader of
// these records and every message about their fields is made from.
#pragma once

#include <tuple>

#include "bv/protocol/config_reader.h"
#include "bv/protocol/record_reader.h"
#include "bv/protocol/request.h"

namespace bv {

// Binds field names to record members at compile time. `record_desc` derives each table's names
// and its count of required fields, and the reader reaches a member through `visit_field`. An
// entry's position is its index throughout: in the array form, in the names a fault lists and in
// the reader's 32-bit `seen` mask, so a table can hold at most 32 fields. Reordering entries
// changes how array texts are read, but not the key order `write_table_record` produces.
inline constexpr std::tuple kChooseTable{
    Field<ChooseRequest, std::string_view>{"role", &ChooseRequest::role},
    Field<ChooseRequest, std::string_view>{"context", &ChooseRequest::context},
    Field<ChooseRequest, std::span<const std::string_view>>{"allowed", &ChooseRequest::allowed},
    Field<ChooseRequest, bool>{"baseline", &ChooseRequest::baseline, false},
};
inline constexpr std::tuple kFeedbackTable{
    Field<FeedbackRequest, std::uint64_t>{"decision_id", &FeedbackRequest::decision_id},
    Field<FeedbackRequest, double>{"reward", &FeedbackRequest::reward},
    Field<FeedbackRequest, bool>{"observed", &FeedbackRequest::observed},
};
inline constexpr std::tuple kRestoreTable{Field<RestoreRequest, Snapshot>{"snapshot", &RestoreRequest::snapshot}};
inline constexpr std::tuple kAgeTable{Field<AgeRequest, std::uint32_t>{"steps", &AgeRequest::steps}};
// Nothing is required here, and any key in the object form is an unknown field.
inline constexpr std::tuple<> kNoFields{};

inline constexpr std::tuple kSnapshotTable{
    Field<Snapshot, std::uint32_t>{"version", &Snapshot::version},
    Field<Snapshot, Config>{"config", &Snapshot::config},
    Field<Snapshot, std::uint64_t>{"encounter", &Snapshot::encounter},
    Field<Snapshot, std::uint64_t>{"next_decision_id", &Snapshot::next_decision_id},
    Field<Snapshot, std::string>{"rng_state", &Snapshot::rng_state},
    Field<Snapshot, std::vector<Cell>>{"cells", &Snapshot::cells},
};
// The three texts are views, unlike the snapshot's own `rng_state`, so what they view must outlive
// the cell.
inline constexpr std::tuple kCellTable{
    Field<Cell, std::string_view>{"role", &Cell::role},
    Field<Cell, std::string_view>{"context", &Cell::context},
    Field<Cell, std::string_view>{"action", &Cell::action},
    Field<Cell, double>{"score", &Cell::score},
    Field<Cell, std::uint64_t>{"samples", &Cell::samples},
};

// Three of the four fields are required. An array may stop after `allowed`, and a `baseline` left
// out keeps the value the record came in with, since the reader writes nothing for it.
inline constexpr RecordDesc kChooseDesc = record_desc<kChooseTable>("struct variant Request::Choose");
inline constexpr RecordDesc kFeedbackDesc = record_desc<kFeedbackTable>("struct variant Request::Feedback");
inline constexpr RecordDesc kCommitDesc = record_desc<kNoFields>("struct variant Request::Commit");
inline constexpr RecordDesc kInspectDesc = record_desc<kNoFields>("struct variant Request::Inspect");
inline constexpr RecordDesc kSnapshotRequestDesc = record_desc<kNoFields>("struct variant Request::Snapshot");
inline constexpr RecordDesc kRestoreDesc = record_desc<kRestoreTable>("struct variant Request::Restore");
inline constexpr RecordDesc kAgeDesc = record_desc<kAgeTable>("struct variant Request::Age");
inline constexpr RecordDesc kSnapshotDesc = record_desc<kSnapshotTable>("struct Snapshot");
inline constexpr RecordDesc kCellDesc = record_desc<kCellTable>("struct Cell");

}  // namespace bv
