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
#include "bv/protocol/record_reader.h"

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
  std::vector<std::string_view> allowed;
  // Whether a request since the last reset was read by the full reader,
  // the only one that fills the buffers above `allowed`.
  bool read_fully = false;

  // Lets go of what the last request needed, keeping only small buffers.
  // After the plain reader alone only a long list of names can be left.
  void reset() {
    if (read_fully || allowed.capacity() > kKeptEntries) release();
  }
  void release();

  // Small buffers survive from one request to the next; large ones are let go.
  static constexpr std::size_t kKeptNodes = 4096;
  static constexpr std::size_t kKeptArena = 16384;
  static constexpr std::size_t kKeptEntries = 64;
};

// Reads exactly one request document into `request`, whose value is
// unspecified after a fault: the plain reader first, and when it declines,
// the full reader from the text's first byte (but for a literal or number
// the plain reader could not take: its fault, if it has one, is the text's
// first). Faults of the text carry their
// place; faults of the fields do not, and only count when the text has none.
Status read_request(std::string_view text, RequestScratch& scratch, Request& request);

// Reads a choose or feedback request in the shapes hosts write (keys in any
// order, the array form, strings without escapes, plain numbers), or a
// restore led by "op" with its snapshot's cells as written, in one pass.
// Returns false for any other text, faulty or not; `request` may then have
// changed, and `declined_value` (when given) is where a literal or number it
// could not take begins, every byte before it read without fault.
bool read_plain_request(std::string_view text, RequestScratch& scratch, Request& request,
                        std::size_t* declined_value = nullptr);

// The full reader alone, which judges every text and finds its first fault.
Status read_full_request(std::string_view text, RequestScratch& scratch, Request& request);

}  // namespace bv
