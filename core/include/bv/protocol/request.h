// One parsed request document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bv/engine/documents.h"
#include "bv/error.h"

namespace bv {

struct ChooseRequest {
  std::string role;
  std::string context;
  std::vector<std::string> allowed;
  bool baseline = false;
};

struct FeedbackRequest {
  std::uint64_t decision_id = 0;
  double reward = 0.0;
  bool observed = false;
};

struct CommitRequest {};
struct InspectRequest {};
struct SnapshotRequest {};

struct RestoreRequest {
  Snapshot snapshot;
};

struct AgeRequest {
  std::uint32_t steps = 0;
};

// The alternatives stand in the operations' declaration order.
using Request = std::variant<ChooseRequest, FeedbackRequest, CommitRequest, InspectRequest,
                             SnapshotRequest, RestoreRequest, AgeRequest>;

// The operation names, in declaration order (the variant's index order).
inline constexpr std::string_view kOperationNames[] = {
    "choose", "feedback", "commit", "inspect", "snapshot", "restore", "age"};

// Reads exactly one request document. The first pass over the text places its
// faults; the second, over the kept values, does not.
Result<Request> read_request(std::string_view text);

class ValueCursor;
// Reads a snapshot document from a kept value.
Status read_snapshot(ValueCursor& cursor, Snapshot& snapshot);

}  // namespace bv
