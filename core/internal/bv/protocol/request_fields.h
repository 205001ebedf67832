// The fields of each request operation, in declaration order, each with
// where its value goes (its type tells how it is read) and whether it must
// be given: the one table that every reader of requests and every message
// about their fields is made from.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bv/protocol/record_reader.h"
#include "bv/protocol/request.h"

namespace bv {

template <class Record, class Value>
struct Field {
  std::string_view name;
  Value Record::*member;
  bool required = true;  // else left out by default; such fields come last
};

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
inline constexpr std::tuple<> kNoFields{};

template <const auto& Table>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(Table)>>;

// The names of a table's fields, in declaration order.
template <const auto& Table>
inline constexpr auto kNames = std::apply(
    [](const auto&... field) { return std::array<std::string_view, sizeof...(field)>{field.name...}; }, Table);

// The description of a record made of a table, for the record reader and
// its messages.
template <const auto& Table>
constexpr RecordDesc record_desc(std::string_view type_name) {
  std::size_t required = 0;
  std::apply([&](const auto&... field) { ((required += field.required ? 1 : 0), ...); }, Table);
  return RecordDesc{type_name, type_name, kNames<Table>, required, expected_fields<kNames<Table>>()};
}

// visit(field) for field number `k` of the table, its result returned.
template <const auto& Table, class Outcome, class Visit, std::size_t... I>
[[gnu::always_inline]] inline Outcome visit_field(std::size_t k, Visit&& visit, std::index_sequence<I...>) {
  Outcome outcome{};
  static_cast<void>(((k == I && ((outcome = visit(std::get<I>(Table))), true)) || ...));
  return outcome;
}

template <const auto& Table, class Outcome, class Visit>
[[gnu::always_inline]] inline Outcome visit_field(std::size_t k, Visit&& visit) {
  return visit_field<Table, Outcome>(k, visit, std::make_index_sequence<kFieldCount<Table>>{});
}

// The records of a restore's snapshot.
inline constexpr std::array<std::string_view, 6> kSnapshotFields = {
    "version", "config", "encounter", "next_decision_id", "rng_state", "cells"};
inline constexpr std::array<std::string_view, 5> kCellFields = {"role", "context", "action", "score", "samples"};
inline constexpr RecordDesc kSnapshotDesc{"struct Snapshot", "struct Snapshot", kSnapshotFields, 6,
                                          expected_fields<kSnapshotFields>()};
inline constexpr RecordDesc kCellDesc{"struct Cell", "struct Cell", kCellFields, 5, expected_fields<kCellFields>()};

inline constexpr auto& kChooseFields = kNames<kChooseTable>;
inline constexpr auto& kFeedbackFields = kNames<kFeedbackTable>;

inline constexpr RecordDesc kChooseDesc = record_desc<kChooseTable>("struct variant Request::Choose");
inline constexpr RecordDesc kFeedbackDesc = record_desc<kFeedbackTable>("struct variant Request::Feedback");
inline constexpr RecordDesc kCommitDesc = record_desc<kNoFields>("struct variant Request::Commit");
inline constexpr RecordDesc kInspectDesc = record_desc<kNoFields>("struct variant Request::Inspect");
inline constexpr RecordDesc kSnapshotRequestDesc = record_desc<kNoFields>("struct variant Request::Snapshot");
inline constexpr RecordDesc kRestoreDesc = record_desc<kRestoreTable>("struct variant Request::Restore");
inline constexpr RecordDesc kAgeDesc = record_desc<kAgeTable>("struct variant Request::Age");

}  // namespace bv
