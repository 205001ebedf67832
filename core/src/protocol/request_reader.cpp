#include <array>

#include "bv/protocol/cursors.h"
#include "bv/json/reader.h"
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

// The operation name, a string naming one of the operations.
Status read_operation(TextReader& reader, int& operation) {
  reader.skip_whitespace();
  if (reader.at_end() || reader.peek() != '"') return reader.mismatch("variant identifier");
  std::string name;
  BV_TRY(reader.parse_string(name));
  for (std::size_t k = 0; k < std::size(kOperationNames); ++k) {
    if (name == kOperationNames[k]) {
      operation = static_cast<int>(k);
      return {};
    }
  }
  return reader.fault_reached("unknown variant `" + name + std::string(kUnknownVariantTail));
}

// First pass: the whole text, the operation name taken when met, every other
// member or element kept untyped in document order.
Status read_first_pass(TextReader& reader, Value& kept, int& operation) {
  reader.skip_whitespace();
  if (reader.at_end()) return reader.fault_reached("EOF while parsing a value");
  char c = reader.peek();
  if (c == '{') {
    BV_TRY(reader.enter_container());
    kept.kind = Value::Kind::object;
    bool more = false;
    BV_TRY(reader.first_member(more));
    kept.keys.reserve(4);
    kept.items.reserve(4);
    std::string key;
    while (more) {
      BV_TRY(reader.parse_string(key));
      if (key == "op") {
        if (operation >= 0) return reader.fault_after_key("duplicate field `op`");
        BV_TRY(reader.member_colon());
        BV_TRY(read_operation(reader, operation));
      } else {
        BV_TRY(reader.member_colon());
        kept.keys.push_back(std::move(key));
        kept.items.emplace_back();
        BV_TRY(reader.parse_value(kept.items.back()));
      }
      BV_TRY(reader.next_member(more));
    }
    reader.leave_container();
    if (operation < 0) return reader.fault_reached("missing field `op`");
  } else if (c == '[') {
    BV_TRY(reader.enter_container());
    kept.kind = Value::Kind::array;
    bool more = false;
    BV_TRY(reader.first_element(more));
    if (!more) return reader.fault_reached("missing field `op`");
    kept.items.reserve(4);
    BV_TRY(read_operation(reader, operation));
    BV_TRY(reader.next_element(more));
    while (more) {
      kept.items.emplace_back();
      BV_TRY(reader.parse_value(kept.items.back()));
      BV_TRY(reader.next_element(more));
    }
    reader.leave_container();
  } else if (c == 'n' || c == 't' || c == 'f' || c == '"' || c == '-' || (c >= '0' && c <= '9')) {
    Value value;
    BV_TRY(reader.parse_scalar(value));
    return reader.fault_reached("invalid type: " + describe(value) +
                                ", expected internally tagged enum Request");
  } else {
    return reader.fault_after_peek("expected value");
  }
  return reader.finish();
}

template <class Operation, class ReadField>
Result<Request> convert(ValueCursor& cursor, const RecordDesc& desc, Operation operation,
                        ReadField&& read_field) {
  Status read = read_record(cursor, desc, [&](std::size_t field) { return read_field(operation, field); });
  if (!read.ok()) return std::move(read).error();
  return Request{std::move(operation)};
}

// Second pass: the kept values converted to the operation's fields.
Result<Request> read_second_pass(Value& kept, int operation) {
  ValueCursor cursor(kept);
  auto no_fields = [](auto&, std::size_t) -> Status { return {}; };
  switch (operation) {
    case 0:
      return convert(cursor, kChooseDesc, ChooseRequest{}, [&](ChooseRequest& r, std::size_t field) -> Status {
        switch (field) {
          case 0: return cursor.read_string(r.role);
          case 1: return cursor.read_string(r.context);
          case 2:
            return read_list(cursor, [&]() -> Status {
              r.allowed.emplace_back();
              return cursor.read_string(r.allowed.back());
            });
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

Result<Request> read_request(std::string_view text) {
  TextReader reader(text);
  Value kept;
  int operation = -1;
  Status first = read_first_pass(reader, kept, operation);
  if (!first.ok()) return std::move(first).error();
  return read_second_pass(kept, operation);
}

}  // namespace bv
