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
  std::vector<std::size_t> kept_keys;   // where the members before "op" begin
  std::vector<std::string_view> allowed;
  // Whether a request since the last reset was read by the general reader,
  // the only one that fills the buffers above `allowed`.
  bool general = false;

  // Lets go of what the last request needed, keeping only small buffers.
  // After the one-pass reader alone only a long list of names can be left.
  void reset() {
    if (general || allowed.capacity() > kKeptEntries) release();
  }
  void release();

  // Small buffers survive from one request to the next; large ones are let go.
  static constexpr std::size_t kKeptNodes = 4096;
  static constexpr std::size_t kKeptArena = 16384;
  static constexpr std::size_t kKeptEntries = 64;
};

// Reads exactly one request document. Faults of the text carry their place;
// faults of the fields do not, and only count when the text has none.
Result<Request> read_request(std::string_view text, RequestScratch& scratch);
// The same into `request`, whose value is unspecified after a fault.
Status read_request(std::string_view text, RequestScratch& scratch, Request& request);
// The general reader alone, which judges every text.
Result<Request> read_general_request(std::string_view text, RequestScratch& scratch);
Status read_general_request(std::string_view text, RequestScratch& scratch, Request& request);

// Where the one-pass reader gave up on a text, after a faultless start.
struct UsualStop {
  // Where a literal or number it could not take begins, else npos.
  std::size_t value = std::string_view::npos;
  // Where it had read the request's own record to, just after its operation
  // name or one of its values, else npos. `request` then holds that
  // operation's record with the fields `given` read; the general reader goes
  // on from there.
  std::size_t record = std::string_view::npos;
  RecordStart given = 0;
  RecordForm form = RecordForm::object;
};

// Reads a choose or feedback request in the shapes hosts write (keys in any
// order, the array form, strings without escapes), or a restore led by "op"
// with its snapshot's cells as written, in one pass.
// Returns false for any other text, which only the general reader judges;
// `request` may then have changed, and `stop` (if given) says how far the
// reading got.
bool read_usual_request(std::string_view text, RequestScratch& scratch, Request& request,
                        UsualStop* stop = nullptr);

// A text the one-pass reader gave up on, read by the general reader: from
// where the first stopped when it got far enough.
Status read_after_usual(std::string_view text, RequestScratch& scratch, Request& request, const UsualStop& stop);

}  // namespace bv
