#include <array>

#include "bv/json/reader.h"
#include "bv/json/tree_reader.h"
#include "bv/protocol/cursors.h"
#include "bv/protocol/record_reader.h"
#include "bv/protocol/request.h"

namespace bv {
namespace {

constexpr std::array<std::string_view, 4> kChooseFields = {"role", "context", "allowed", "baseline"};
constexpr std::array<std::string_view, 3> kFeedbackFields = {"decision_id", "reward", "observed"};
constexpr std::array<std::string_view, 1> kRestoreFields = {"snapshot"};
constexpr std::array<std::string_view, 1> kAgeFields = {"steps"};

constexpr RecordDesc kChooseDesc{"struct variant Request::Choose", "struct variant Request::Choose",
                                 kChooseFields, 3};
constexpr RecordDesc kFeedbackDesc{"struct variant Request::Feedback",
                                   "struct variant Request::Feedback", kFeedbackFields, 3};
constexpr RecordDesc kCommitDesc{"struct variant Request::Commit", "struct variant Request::Commit",
                                 {}, 0};
constexpr RecordDesc kInspectDesc{"struct variant Request::Inspect",
                                  "struct variant Request::Inspect", {}, 0};
constexpr RecordDesc kSnapshotRequestDesc{"struct variant Request::Snapshot",
                                          "struct variant Request::Snapshot", {}, 0};
constexpr RecordDesc kRestoreDesc{"struct variant Request::Restore",
                                  "struct variant Request::Restore", kRestoreFields, 1};
constexpr RecordDesc kAgeDesc{"struct variant Request::Age", "struct variant Request::Age",
                              kAgeFields, 1};

constexpr std::string_view kUnknownVariantTail =
    "`, expected one of `choose`, `feedback`, `commit`, `inspect`, `snapshot`, `restore`, `age`";

// Small buffers survive from one request to the next; large ones are let go.
constexpr std::size_t kKeptNodes = 4096;
constexpr std::size_t kKeptArena = 16384;
constexpr std::size_t kKeptAllowed = 64;

// The operation named, or -1.
int operation_index(std::string_view name) {
  // The names differ in their first letter but for the two starting with "c".
  if (name.empty()) return -1;
  int k = -1;
  switch (name[0]) {
    case 'c': k = name.size() > 1 && name[1] == 'o' ? 2 : 0; break;
    case 'f': k = 1; break;
    case 'i': k = 3; break;
    case 's': k = 4; break;
    case 'r': k = 5; break;
    case 'a': k = 6; break;
    default: return -1;
  }
  return name == kOperationNames[k] ? k : -1;
}

// The operation name, a string naming one of the operations.
Status read_operation(TextReader& reader, Document& document, int& operation) {
  if (reader.at_end() || reader.peek() != '"') {
    reader.skip_whitespace();
    if (reader.at_end() || reader.peek() != '"') return reader.mismatch("variant identifier");
  }
  StringRef ref;
  BV_TRY(reader.parse_string(document.arena, ref));
  const std::string_view name =
      (ref.escaped ? std::string_view(document.arena) : reader.text()).substr(ref.start, ref.size);
  operation = operation_index(name);
  if (operation >= 0) return {};
  std::string message = "unknown variant `";
  message += name;
  message += kUnknownVariantTail;
  return reader.fault_reached(message);
}

// First pass: the whole text, the operation name taken at the root when met
// (and kept out of the document), every other member or element kept in the
// document, in document order, under the root's node.
struct RequestRoot {
  static constexpr bool kRootRule = true;
  Document& document;
  int operation = -1;

  Status root_key(TextReader& reader, std::size_t key_node, bool& consumed) {
    consumed = false;
    const std::string_view key = document.bytes(document.nodes[key_node]);
    if (key.size() != 2 || key[0] != 'o' || key[1] != 'p') return {};
    document.nodes.pop_back();
    if (operation >= 0) return reader.fault_after_key("duplicate field `op`");
    if (!reader.at_end() && reader.peek() == ':') {
      reader.advance();
    } else {
      BV_TRY(reader.member_colon());
    }
    BV_TRY(read_operation(reader, document, operation));
    consumed = true;
    return {};
  }
  Status root_first_element(TextReader& reader, bool& consumed) {
    BV_TRY(read_operation(reader, document, operation));
    consumed = true;
    return {};
  }
  Status root_closed(TextReader& reader) const {
    if (operation < 0) return reader.fault_reached("missing field `op`");
    return {};
  }
  Error root_scalar(TextReader& reader) const { return reader.scalar_mismatch("internally tagged enum Request"); }
};

template <class Operation, class ReadField>
Result<Request> convert(TapeCursor& cursor, const RecordDesc& desc, Operation operation, ReadField&& read_field) {
  Status read = read_record(cursor, desc, [&](std::size_t field) { return read_field(operation, field); });
  if (!read.ok()) return std::move(read).error();
  return Request{std::move(operation)};
}

// Second pass: the kept values converted to the operation's fields.
Result<Request> read_second_pass(RequestScratch& scratch, int operation) {
  TapeCursor cursor(scratch.document, 0);
  auto no_fields = [](auto&, std::size_t) -> Status { return {}; };
  switch (operation) {
    case 0:
      return convert(cursor, kChooseDesc, ChooseRequest{}, [&](ChooseRequest& r, std::size_t field) -> Status {
        switch (field) {
          case 0: return cursor.read_string(r.role);
          case 1: return cursor.read_string(r.context);
          case 2: {
            std::vector<std::string_view>& allowed = scratch.allowed;
            allowed.clear();
            BV_TRY(read_list(
                cursor, [&]() -> Status { return cursor.read_string(allowed.emplace_back()); },
                [&](std::size_t count) { allowed.reserve(count); }));
            r.allowed = allowed;
            return {};
          }
          default: return cursor.read_bool(r.baseline);
        }
      });
    case 1:
      return convert(cursor, kFeedbackDesc, FeedbackRequest{},
                     [&](FeedbackRequest& r, std::size_t field) -> Status {
                       switch (field) {
                         case 0: return cursor.read_u64(r.decision_id);
                         case 1: return cursor.read_f64(r.reward);
                         default: return cursor.read_bool(r.observed);
                       }
                     });
    case 2: return convert(cursor, kCommitDesc, CommitRequest{}, no_fields);
    case 3: return convert(cursor, kInspectDesc, InspectRequest{}, no_fields);
    case 4: return convert(cursor, kSnapshotRequestDesc, SnapshotRequest{}, no_fields);
    case 5:
      return convert(cursor, kRestoreDesc, RestoreRequest{},
                     [&](RestoreRequest& r, std::size_t) { return read_snapshot(cursor, r.snapshot); });
    default:
      return convert(cursor, kAgeDesc, AgeRequest{},
                     [&](AgeRequest& r, std::size_t) { return cursor.read_u32(r.steps); });
  }
}

}  // namespace

void RequestScratch::reset() {
  document.reset(kKeptNodes, kKeptArena);
  if (allowed.capacity() > kKeptAllowed) {
    std::vector<std::string_view>().swap(allowed);
  } else {
    allowed.clear();
  }
}

Result<Request> read_general_request(std::string_view text, RequestScratch& scratch) {
  Document& document = scratch.document;
  document.text = text;
  document.nodes.clear();
  document.arena.clear();
  // Every node stands for at least two bytes of text, but for a lone scalar:
  // reserving for that many touches no memory beyond what is written.
  document.nodes.reserve(text.size() / 2 + 2);
  TextReader reader(text, &document);
  RequestRoot root{document};
  Status first = reader.read_tree(root);
  if (first.ok()) first = reader.finish();
  if (!first.ok()) return std::move(first).error();
  return read_second_pass(scratch, root.operation);
}

Status read_request(std::string_view text, RequestScratch& scratch, Request& request) {
  std::size_t stopped_at_value = std::string_view::npos;
  if (read_usual_request(text, scratch, request, &stopped_at_value)) return {};
  if (stopped_at_value != std::string_view::npos) {
    // Everything before that value was read without fault, so a fault of the
    // value itself is the text's first.
    TextReader reader(text);
    reader.seek(stopped_at_value);
    BV_TRY(reader.scalar_fault());
  }
  Result<Request> read = read_general_request(text, scratch);
  if (!read.ok()) return std::move(read).error();
  request = std::move(read).value();
  return {};
}

Result<Request> read_request(std::string_view text, RequestScratch& scratch) {
  Request request;
  Status read = read_request(text, scratch, request);
  if (!read.ok()) return std::move(read).error();
  return request;
}

}  // namespace bv
