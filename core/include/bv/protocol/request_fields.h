// The fields of each request operation, in declaration order: the one list
// that every reader of requests and every message about their fields uses.
#pragma once

#include <array>
#include <string_view>

#include "bv/protocol/record_reader.h"

namespace bv {

inline constexpr std::array<std::string_view, 4> kChooseFields = {"role", "context", "allowed", "baseline"};
inline constexpr std::array<std::string_view, 3> kFeedbackFields = {"decision_id", "reward", "observed"};
inline constexpr std::array<std::string_view, 1> kRestoreFields = {"snapshot"};
inline constexpr std::array<std::string_view, 1> kAgeFields = {"steps"};

// The records; the last fields past `required` may be left out (choose's
// baseline, false when absent).
inline constexpr RecordDesc kChooseDesc{"struct variant Request::Choose", "struct variant Request::Choose",
                                        kChooseFields, 3};
inline constexpr RecordDesc kFeedbackDesc{"struct variant Request::Feedback", "struct variant Request::Feedback",
                                          kFeedbackFields, 3};
inline constexpr RecordDesc kCommitDesc{"struct variant Request::Commit", "struct variant Request::Commit", {}, 0};
inline constexpr RecordDesc kInspectDesc{"struct variant Request::Inspect", "struct variant Request::Inspect", {},
                                         0};
inline constexpr RecordDesc kSnapshotRequestDesc{"struct variant Request::Snapshot",
                                                 "struct variant Request::Snapshot", {}, 0};
inline constexpr RecordDesc kRestoreDesc{"struct variant Request::Restore", "struct variant Request::Restore",
                                         kRestoreFields, 1};
inline constexpr RecordDesc kAgeDesc{"struct variant Request::Age", "struct variant Request::Age", kAgeFields, 1};

}  // namespace bv
