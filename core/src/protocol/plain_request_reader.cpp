// The two requests a host sends most, choose and feedback, in the shapes
// hosts write them (keys in any order, "op" anywhere, blanks between the
// tokens, the array form), and restore with a snapshot as the engine writes
// it: strings without escapes, plain numbers, literals. Such a text is read
// in one pass straight into its record. Any other text, a faulty one
// included, is declined, and the full reader reads it from its first byte;
// whatever is accepted here, the full reader accepts with the same values.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "bv/protocol/config_reader.h"
#include "bv/protocol/request.h"
#include "bv/protocol/request_fields.h"
#include "bv/protocol/plain_reader.h"

namespace bv {
namespace {

using PlainReader = plain::Reader;

// The fewest bytes a cell takes in its written form.
constexpr std::size_t kShortestWrittenCell = sizeof R"({"action":"","context":"","role":"","samples":0,"score":0},)" - 1;

// The steps below are inlined into the function that reads the whole text,
// so that the reader's place stays in a register throughout.

bool read_cells(PlainReader& in, std::vector<Cell>& cells);

// A field's value by the type it goes into.
template <class Value>
[[gnu::always_inline]] inline bool read_plain_value(PlainReader& in, Value& out, RequestScratch&) {
  return in.read(out);
}
[[gnu::always_inline]] inline bool read_plain_value(PlainReader& in, std::span<const std::string_view>& out,
                                                    RequestScratch& scratch) {
  // A list of strings.
  std::vector<std::string_view>& names = scratch.allowed;
  names.clear();
  if (!in.take('[') || !plain::read_elements(in, [&] { return in.read(names.emplace_back()); })) return false;
  out = names;
  return true;
}
bool read_plain_value(PlainReader& in, Config& out, RequestScratch&) { return read_plain_config(in, out); }
bool read_plain_value(PlainReader& in, std::vector<Cell>& out, RequestScratch&) {
  return in.take('[') && read_cells(in, out);
}

// The value of the table's field whose bit is `bit`, into `record`.
template <const auto& Table, class Record>
[[gnu::always_inline]] inline bool read_table_value(PlainReader& in, unsigned bit, RequestScratch& scratch,
                                                    Record& record) {
  return plain::read_table_value<Table>(bit, record, [&](auto& member) { return read_plain_value(in, member, scratch); });
}

// The fields of the array form after the operation name, in declaration
// order, each after a comma; those left out by default may be missing.
template <const auto& Table, class Record>
[[gnu::always_inline]] inline bool read_array_fields(PlainReader& in, RequestScratch& scratch, Record& record) {
  bool read = true;
  bool closed = false;
  const auto value = [&](auto& member) { return in.take(',') && read_plain_value(in, member, scratch); };
  std::apply(
      [&](const auto&... field) {
        ((read = read && (closed || (!field.required && in.take(']') && (closed = true)) || value(record.*field.member))),
         ...);
      },
      Table);
  return read && (closed || in.take(']'));
}

// Every field but those left out by default.
constexpr unsigned required_bits(const RecordDesc& desc) { return (1u << desc.required) - 1; }

struct ChooseOrFeedback {
  int operation = -1;  // 0 choose, 1 feedback
  ChooseRequest choose;
  FeedbackRequest feedback;
};

// The operation name, choose or feedback.
[[gnu::always_inline]] inline bool read_operation_name(PlainReader& in, int& operation) {
  if (!in.take('"')) return false;
  operation = in.literal("choose\"") ? 0 : in.literal("feedback\"") ? 1 : -1;
  return operation >= 0;
}

// The members after "op" of a choose or feedback request, straight into
// `request`: each at most once, the required ones all given.
template <class Operation, const auto& Table>
bool read_after_op(PlainReader& in, const RecordDesc& desc, RequestScratch& scratch, Request& request) {
  Operation& record = request.emplace<Operation>();
  const auto key = [&](char letter) { return plain::table_key<kNames<Table>>(in, letter); };
  const auto value = [&](unsigned field) { return read_table_value<Table>(in, field, scratch, record); };
  unsigned seen = 0;
  return plain::read_more_members(in, seen, key, value) && in.finish() &&
         (seen & required_bits(desc)) == required_bits(desc);
}

// The request as one object of the fields of choose and feedback and "op"
// in any order, after its opening brace. Their names differ, so each key
// tells whose field it is: its bit in kAnyOrderNames.
constexpr std::size_t kFeedbackShift = kNames<kChooseTable>.size();
constexpr std::size_t kOpIndex = kFeedbackShift + kNames<kFeedbackTable>.size();
constexpr unsigned kOpBit = 1u << kOpIndex;
constexpr auto kAnyOrderNames = [] {
  std::array<std::string_view, kOpIndex + 1> names{};
  for (std::size_t k = 0; k < kNames<kChooseTable>.size(); ++k) names[k] = kNames<kChooseTable>[k];
  for (std::size_t k = 0; k < kNames<kFeedbackTable>.size(); ++k) names[kFeedbackShift + k] = kNames<kFeedbackTable>[k];
  names[kOpIndex] = "op";
  return names;
}();

[[gnu::always_inline]] inline bool read_any_order(PlainReader& in, RequestScratch& scratch, ChooseOrFeedback& out) {
  const auto key = [&](char letter) { return plain::table_key<kAnyOrderNames>(in, letter); };
  const auto value = [&](unsigned field) {
    return field == kOpBit                  ? read_operation_name(in, out.operation)
           : field < (1u << kFeedbackShift) ? read_table_value<kChooseTable>(in, field, scratch, out.choose)
                                            : read_table_value<kFeedbackTable>(in, field >> kFeedbackShift, scratch, out.feedback);
  };
  unsigned seen = key(in.key_letter());
  if (seen == 0 || !value(seen) || !plain::read_more_members(in, seen, key, value)) return false;
  if (out.operation == 0) {
    return seen < (1u << kFeedbackShift) + kOpBit && (seen & required_bits(kChooseDesc)) == required_bits(kChooseDesc) &&
           in.finish();
  }
  return out.operation == 1 && seen == ((required_bits(kFeedbackDesc) << kFeedbackShift) | kOpBit) && in.finish();
}

// Choose or feedback in another shape: keys in any order, the array form.
bool read_other_shape(PlainReader& in, RequestScratch& scratch, Request& request) {
  const char bracket = in.next();
  if (bracket == '[') {
    // The operation name, then the fields in declaration order.
    int operation = -1;
    if (!read_operation_name(in, operation)) return false;
    const bool read = operation == 0 ? read_array_fields<kChooseTable>(in, scratch, request.emplace<ChooseRequest>())
                                     : read_array_fields<kFeedbackTable>(in, scratch, request.emplace<FeedbackRequest>());
    return read && in.finish();
  }
  ChooseOrFeedback read;
  if (bracket != '{' || !read_any_order(in, scratch, read)) return false;
  if (read.operation == 0) {
    request.emplace<ChooseRequest>(read.choose);
  } else {
    request.emplace<FeedbackRequest>(read.feedback);
  }
  return true;
}

// The cells of a snapshot, after the list's opening bracket, each as
// snapshots write it: the five members in their written order (keys
// ascending), nothing between the tokens.
bool read_cells(PlainReader& in, std::vector<Cell>& cells) {
  // Room for as many cells as the rest of the text could hold.
  cells.reserve(in.remaining() / kShortestWrittenCell + 1);
  return plain::read_elements(in, [&] {
    Cell& cell = cells.emplace_back();
    return in.literal("{\"action\":\"") && in.string_rest(cell.action) && in.literal(",\"context\":\"") &&
           in.string_rest(cell.context) && in.literal(",\"role\":\"") && in.string_rest(cell.role) &&
           in.literal(",\"samples\":") && in.read(cell.samples) && in.literal(",\"score\":") &&
           in.read(cell.score) && in.literal("}");
  });
}

bool read_restore(PlainReader& in, RequestScratch& scratch, Request& request) {
  if (!in.literal(",\"snapshot\":")) return false;
  RestoreRequest restore;
  const auto read_value = [&](auto& member) { return read_plain_value(in, member, scratch); };
  if (!in.take('{') || !plain::read_table_members<kSnapshotTable>(in, restore.snapshot, read_value) ||
      !in.take('}') || !in.finish()) {
    return false;
  }
  request.emplace<RestoreRequest>(std::move(restore));
  return true;
}

[[gnu::always_inline]] inline bool read_plain(PlainReader& in, RequestScratch& scratch, Request& request) {
  if (!in.literal("{\"op\":\"")) return read_other_shape(in, scratch, request);
  // The shape the bindings write: "op" first, nothing between the tokens.
  if (in.literal("choose\"")) return read_after_op<ChooseRequest, kChooseTable>(in, kChooseDesc, scratch, request);
  if (in.literal("feedback\"")) return read_after_op<FeedbackRequest, kFeedbackTable>(in, kFeedbackDesc, scratch, request);
  return in.literal("restore\"") && read_restore(in, scratch, request);
}

}  // namespace

bool read_plain_request(std::string_view text, RequestScratch& scratch, Request& request,
                        std::size_t* declined_value) {
  PlainReader in(text);
  if (read_plain(in, scratch, request)) return true;
  if (declined_value != nullptr && in.unread_value() != nullptr) {
    *declined_value = static_cast<std::size_t>(in.unread_value() - text.data());
  }
  return false;
}

}  // namespace bv
