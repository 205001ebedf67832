// One parsed request document. Its texts are views of the request text or of
// the buffers it was read into, and live as long as both.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bv/engine/documents.h"
#include "bv/error.h"
#include "bv/json/document.h"

namespace bv {

struct ChooseRequest {
  std::string_view role;
  std::string_view context;
  std::span<const std::string_view> allowed;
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

// What a request is read into. An engine keeps one and reuses its buffers
// from request to request.
struct RequestScratch {
  Document document;                    // values read for their grammar alone
  std::string strings;                  // strings with escapes, decoded
  std::vector<std::size_t> kept_keys;   // where the members before "op" begin
  std::vector<std::string_view> allowed;

  // Lets go of what the last request needed, keeping only small buffers.
  void reset();
};

// Reads exactly one request document. Faults of the text carry their place;
// faults of the fields do not, and only count when the text has none.
Result<Request> read_request(std::string_view text, RequestScratch& scratch);
// The same into `request`, whose value is unspecified after a fault.
Status read_request(std::string_view text, RequestScratch& scratch, Request& request);
// The general reader alone, which judges every text.
Result<Request> read_general_request(std::string_view text, RequestScratch& scratch);
Status read_general_request(std::string_view text, RequestScratch& scratch, Request& request);

// Reads a choose, feedback or restore request of the usual shape (an object
// led by "op", strings without escapes, a snapshot's cells as written) in
// one pass.
// Returns false for any other text, which only the general reader judges;
// `request` may then have changed. When the reading stopped at a literal or
// number it could not take, after a faultless start, `stopped_at_value` (if
// given) is where that value begins, else npos.
bool read_usual_request(std::string_view text, RequestScratch& scratch, Request& request,
                        std::size_t* stopped_at_value = nullptr);

class FieldCursor;
// Reads a snapshot document at the cursor.
Status read_snapshot(FieldCursor& cursor, Snapshot& snapshot);

}  // namespace bv
