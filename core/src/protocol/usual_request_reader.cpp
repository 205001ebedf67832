// The two requests a host sends most, choose and feedback, in the shapes
// hosts write them (keys in any order, "op" anywhere, blanks between the
// tokens, the array form), and restore with a snapshot as the engine writes
// it: strings without escapes, plain numbers, literals. Such a text is read
// in one pass straight into its record. Any other text, a faulty one
// included, is left to the general reader, which reads it from the start;
// whatever is accepted here, the general reader accepts with the same values.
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
#include "bv/protocol/usual_reader.h"

namespace bv {
namespace {

using UsualReader = usual::Reader;

// The fewest bytes a cell takes in its written form.
constexpr std::size_t kShortestWrittenCell = sizeof R"({"action":"","context":"","role":"","samples":0,"score":0},)" - 1;

// How far the request's own record was read without fault: to `at`, just
// after its operation name or one of its values, with the fields `fields`
// (see RecordStart).
struct Progress {
  const char* at = nullptr;
  std::uint32_t fields = 0;
};

// The steps below are inlined into the function that reads the whole text,
// so that the reader's place stays in a register throughout.

bool read_cells(UsualReader& in, std::vector<Cell>& cells);

// A field's value by the type it goes into.
template <class Value>
[[gnu::always_inline]] inline bool read_usual_value(UsualReader& in, Value& out, RequestScratch&) {
  return in.read(out);
}
[[gnu::always_inline]] inline bool read_usual_value(UsualReader& in, std::span<const std::string_view>& out,
                                                    RequestScratch& scratch) {
  // A list of strings.
  std::vector<std::string_view>& names = scratch.allowed;
  names.clear();
  if (!in.take('[') || !usual::read_elements(in, [&] { return in.read(names.emplace_back()); })) return false;
  out = names;
  return true;
}
bool read_usual_value(UsualReader& in, Config& out, RequestScratch&) { return read_usual_config(in, out); }
bool read_usual_value(UsualReader& in, std::vector<Cell>& out, RequestScratch&) {
  return in.take('[') && read_cells(in, out);
}

// The value of the table's field whose bit is `bit`, into `record`.
template <const auto& Table, class Record>
[[gnu::always_inline]] inline bool read_table_value(UsualReader& in, unsigned bit, RequestScratch& scratch,
                                                    Record& record) {
  return usual::read_table_value<Table>(bit, record, [&](auto& member) { return read_usual_value(in, member, scratch); });
}

// The fields of the array form after the operation name, in declaration
// order, each after a comma; those left out by default may be missing.
template <const auto& Table, class Record>
[[gnu::always_inline]] inline bool read_array_fields(UsualReader& in, RequestScratch& scratch, Record& record,
                                                     Progress& progress) {
  bool read = true;
  bool closed = false;
  const auto value = [&](auto& member) {
    if (!in.take(',') || !read_usual_value(in, member, scratch)) return false;
    progress = {in.at(), progress.fields + 1};
    return true;
  };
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
[[gnu::always_inline]] inline bool read_operation_name(UsualReader& in, int& operation) {
  if (!in.take('"')) return false;
  if (in.literal("choose\"")) {
    operation = 0;
  } else if (in.literal("feedback\"")) {
    operation = 1;
  } else {
    return false;
  }
  return true;
}

// The members after "op" of a choose or feedback request, straight into
// `request`: each at most once, the required ones all given. Keys are tried
// in their compact form first, in declaration order.
template <class Operation, const auto& Table>
bool read_after_op(UsualReader& in, const RecordDesc& desc, RequestScratch& scratch, Request& request,
                   Progress& progress) {
  Operation& record = request.emplace<Operation>();
  progress.at = in.at();
  const auto compact_key = [&]() -> unsigned {
    const std::size_t k = usual::compact_field<kNames<Table>>(in);
    return k == 0 ? 0 : 1u << (k - 1);
  };
  const auto key = [&](char letter) { return usual::table_key<kNames<Table>>(in, letter); };
  const auto value = [&](unsigned field) {
    if (!read_table_value<Table>(in, field, scratch, record)) return false;
    progress = {in.at(), progress.fields | field};
    return true;
  };
  unsigned seen = 0;
  return usual::read_more_members(in, seen, compact_key, key, value) && in.finish() &&
         (seen & required_bits(desc)) == required_bits(desc);
}

// The request as one object of the fields of choose and feedback and "op"
// in any order, after its opening brace. Their names differ, so each key
// tells whose field it is: its bit in kAnyOrderNames.
constexpr std::size_t kFeedbackShift = kChooseFields.size();
constexpr std::size_t kOpIndex = kFeedbackShift + kFeedbackFields.size();
constexpr unsigned kOpBit = 1u << kOpIndex;
constexpr auto kAnyOrderNames = [] {
  std::array<std::string_view, kOpIndex + 1> names{};
  for (std::size_t k = 0; k < kChooseFields.size(); ++k) names[k] = kChooseFields[k];
  for (std::size_t k = 0; k < kFeedbackFields.size(); ++k) names[kFeedbackShift + k] = kFeedbackFields[k];
  names[kOpIndex] = "op";
  return names;
}();

[[gnu::always_inline]] inline bool read_any_order(UsualReader& in, RequestScratch& scratch, ChooseOrFeedback& out,
                                                  Progress& progress) {
  unsigned seen = 0;
  for (char letter = in.key_letter();;) {
    const unsigned field = usual::table_key<kAnyOrderNames>(in, letter);
    if (field == 0 || (seen & field) != 0) return false;
    seen |= field;
    const bool read = field == kOpBit ? read_operation_name(in, out.operation)
                      : field < (1u << kFeedbackShift)
                          ? read_table_value<kChooseTable>(in, field, scratch, out.choose)
                          : read_table_value<kFeedbackTable>(in, field >> kFeedbackShift, scratch, out.feedback);
    if (!read) return false;
    progress = {in.at(), seen};
    letter = in.compact_key_letter();
    if (letter != '\0') continue;
    const char delimiter = in.next();
    if (delimiter == '}') break;
    if (delimiter != ',') return false;
    letter = in.key_letter();
  }
  if (out.operation == 0) {
    return seen < (1u << kFeedbackShift) + kOpBit && (seen & required_bits(kChooseDesc)) == required_bits(kChooseDesc) &&
           in.finish();
  }
  return out.operation == 1 && seen == ((required_bits(kFeedbackDesc) << kFeedbackShift) | kOpBit) && in.finish();
}

// The fields of the operation read in any order, as the operation's own
// bits (see RecordStart); false when a member of the other operation was
// among them, or the operation was not yet known.
bool own_fields(const ChooseOrFeedback& read, std::uint32_t seen, std::uint32_t& fields) {
  constexpr std::uint32_t kChooseBits = (1u << kFeedbackShift) - 1;
  if ((seen & kOpBit) == 0) return false;
  seen &= ~kOpBit;
  fields = read.operation == 0 ? seen : seen >> kFeedbackShift;
  return read.operation == 0 ? seen <= kChooseBits : (seen & kChooseBits) == 0;
}

// Choose or feedback in another shape: keys in any order, the array form.
// Given up on, the record read so far is in `request` when the general
// reader can go on from where this one stopped.
bool read_other_shape(UsualReader& in, RequestScratch& scratch, Request& request, RecordForm& form,
                      Progress& progress) {
  const char bracket = in.next();
  if (bracket == '[') {
    // The operation name, then the fields in declaration order.
    form = RecordForm::array;
    int operation = -1;
    if (!read_operation_name(in, operation)) return false;
    progress.at = in.at();
    const bool read =
        operation == 0 ? read_array_fields<kChooseTable>(in, scratch, request.emplace<ChooseRequest>(), progress)
                       : read_array_fields<kFeedbackTable>(in, scratch, request.emplace<FeedbackRequest>(), progress);
    return read && in.finish();
  }
  if (bracket != '{') return false;
  ChooseOrFeedback read;
  const bool whole = read_any_order(in, scratch, read, progress);
  if (!whole && (progress.at == nullptr || !own_fields(read, progress.fields, progress.fields))) {
    progress.at = nullptr;
    return false;
  }
  if (read.operation == 0) {
    request.emplace<ChooseRequest>(read.choose);
  } else {
    request.emplace<FeedbackRequest>(read.feedback);
  }
  return whole;
}

// The cells of a snapshot, after the list's opening bracket, each as
// snapshots write it: the five members in their written order (keys
// ascending), nothing between the tokens.
bool read_cells(UsualReader& in, std::vector<Cell>& cells) {
  // Room for as many cells as the rest of the text could hold.
  cells.reserve(in.remaining() / kShortestWrittenCell + 1);
  return usual::read_elements(in, [&] {
    Cell& cell = cells.emplace_back();
    return in.literal("{\"action\":\"") && in.string_rest(cell.action) && in.literal(",\"context\":\"") &&
           in.string_rest(cell.context) && in.literal(",\"role\":\"") && in.string_rest(cell.role) &&
           in.literal(",\"samples\":") && in.read(cell.samples) && in.literal(",\"score\":") &&
           in.read(cell.score) && in.literal("}");
  });
}

bool read_restore(UsualReader& in, RequestScratch& scratch, Request& request) {
  if (!in.literal(",\"snapshot\":")) return false;
  RestoreRequest restore;
  const auto read_value = [&](auto& member) { return read_usual_value(in, member, scratch); };
  if (!in.take('{') || !usual::read_table_members<kSnapshotTable>(in, restore.snapshot, read_value) ||
      !in.take('}') || !in.finish()) {
    return false;
  }
  request.emplace<RestoreRequest>(std::move(restore));
  return true;
}

[[gnu::always_inline]] inline bool read_usual(std::string_view text, RequestScratch& scratch, Request& request,
                                              UsualStop* stop) {
  UsualReader in(text);
  Progress progress;
  RecordForm form = RecordForm::object;
  bool read = false;
  if (in.literal("{\"op\":\"")) {
    // The shape the bindings write: "op" first, nothing between the tokens.
    if (in.literal("choose\"")) {
      read = read_after_op<ChooseRequest, kChooseTable>(in, kChooseDesc, scratch, request, progress);
    } else if (in.literal("feedback\"")) {
      read = read_after_op<FeedbackRequest, kFeedbackTable>(in, kFeedbackDesc, scratch, request, progress);
    } else if (in.literal("restore\"")) {
      read = read_restore(in, scratch, request);
    }
  } else {
    read = read_other_shape(in, scratch, request, form, progress);
  }
  if (stop != nullptr && !read) {
    if (in.unread_value() != nullptr) stop->value = static_cast<std::size_t>(in.unread_value() - text.data());
    if (progress.at != nullptr) {
      stop->record = static_cast<std::size_t>(progress.at - text.data());
      stop->given = progress.fields;
      stop->form = form;
    }
  }
  return read;
}

}  // namespace

bool read_usual_request(std::string_view text, RequestScratch& scratch, Request& request, UsualStop* stop) {
  return read_usual(text, scratch, request, stop);
}

Status read_request(std::string_view text, RequestScratch& scratch, Request& request) {
  UsualStop stop;
  if (read_usual(text, scratch, request, &stop)) return {};
  return read_after_usual(text, scratch, request, stop);
}

}  // namespace bv
