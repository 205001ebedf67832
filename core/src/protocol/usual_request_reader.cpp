// The two requests a host sends most, choose and feedback, in the shape
// hosts write them, and restore with a snapshot as the engine writes it: an
// object whose first member is "op", strings without escapes, plain numbers,
// literals. Such a text is read in one pass straight into its record. Any other text, a faulty one included, is left to the
// general reader, which reads it from the start; whatever is accepted here,
// the general reader accepts with the same values.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "bv/protocol/config_reader.h"
#include "bv/protocol/request.h"
#include "bv/protocol/usual_reader.h"

namespace bv {
namespace {

using UsualReader = usual::Reader;

// The fewest bytes a cell takes in its written form.
constexpr std::size_t kShortestWrittenCell = sizeof R"({"action":"","context":"","role":"","samples":0,"score":0},)" - 1;

// A list of strings, after its opening bracket.
bool read_names(UsualReader& in, std::vector<std::string_view>& names) {
  names.clear();
  if (in.take(']')) return true;
  if (!in.string(names.emplace_back())) return false;
  for (;;) {
    if (in.literal(",\"")) {
      if (!in.string_rest(names.emplace_back())) return false;
      continue;
    }
    const char delimiter = in.next();
    if (delimiter == ']') return true;
    if (delimiter != ',' || !in.string(names.emplace_back())) return false;
  }
}

// The members after "op", each at most once and every required one given.
// Each is first tried in the compact form, from its comma to the opening of
// its value; any other form is read token by token.
bool read_choose(UsualReader& in, RequestScratch& scratch, Request& request) {
  ChooseRequest choose;
  unsigned seen = 0;
  for (;;) {
    unsigned field = 0;
    bool read = false;
    if (in.literal(",\"role\":\"")) {
      field = 1;
      read = in.string_rest(choose.role);
    } else if (in.literal(",\"context\":\"")) {
      field = 2;
      read = in.string_rest(choose.context);
    } else if (in.literal(",\"allowed\":[")) {
      field = 4;
      read = read_names(in, scratch.allowed);
    } else if (in.literal(",\"baseline\":")) {
      field = 8;
      read = in.boolean(choose.baseline);
    } else {
      const char delimiter = in.next();
      if (delimiter == '}') break;
      if (delimiter != ',') return false;
      switch (in.key_letter()) {
        case 'r':
          field = 1;
          read = in.key("\"role\"") && in.string(choose.role);
          break;
        case 'c':
          field = 2;
          read = in.key("\"context\"") && in.string(choose.context);
          break;
        case 'a':
          field = 4;
          read = in.key("\"allowed\"") && in.take('[') && read_names(in, scratch.allowed);
          break;
        case 'b':
          field = 8;
          read = in.key("\"baseline\"") && in.boolean(choose.baseline);
          break;
        default: return false;
      }
    }
    if (!read || (seen & field) != 0) return false;
    seen |= field;
  }
  if (!in.finish() || (seen & 7) != 7) return false;
  choose.allowed = scratch.allowed;
  request.emplace<ChooseRequest>(choose);
  return true;
}

bool read_feedback(UsualReader& in, Request& request) {
  FeedbackRequest feedback;
  unsigned seen = 0;
  for (;;) {
    unsigned field = 0;
    bool read = false;
    if (in.literal(",\"decision_id\":")) {
      field = 1;
      read = in.unsigned_integer(feedback.decision_id);
    } else if (in.literal(",\"reward\":")) {
      field = 2;
      read = in.real(feedback.reward);
    } else if (in.literal(",\"observed\":")) {
      field = 4;
      read = in.boolean(feedback.observed);
    } else {
      const char delimiter = in.next();
      if (delimiter == '}') break;
      if (delimiter != ',') return false;
      switch (in.key_letter()) {
        case 'd':
          field = 1;
          read = in.key("\"decision_id\"") && in.unsigned_integer(feedback.decision_id);
          break;
        case 'r':
          field = 2;
          read = in.key("\"reward\"") && in.real(feedback.reward);
          break;
        case 'o':
          field = 4;
          read = in.key("\"observed\"") && in.boolean(feedback.observed);
          break;
        default: return false;
      }
    }
    if (!read || (seen & field) != 0) return false;
    seen |= field;
  }
  if (!in.finish() || seen != 7) return false;
  request.emplace<FeedbackRequest>(feedback);
  return true;
}

// A cell as snapshots write it: the five members in their written order
// (keys ascending), nothing between the tokens.
bool read_written_cell(UsualReader& in, Cell& cell) {
  return in.literal("{\"action\":\"") && in.string_rest(cell.action) && in.literal(",\"context\":\"") &&
         in.string_rest(cell.context) && in.literal(",\"role\":\"") && in.string_rest(cell.role) &&
         in.literal(",\"samples\":") && in.unsigned_integer(cell.samples) && in.literal(",\"score\":") &&
         in.real(cell.score) && in.literal("}");
}

// The cells of a snapshot, after the list's opening bracket, each in its
// written form.
bool read_cells(UsualReader& in, std::vector<Cell>& cells) {
  // Room for as many cells as the rest of the text could hold.
  cells.reserve(in.remaining() / kShortestWrittenCell + 1);
  if (in.take(']')) return true;
  for (;;) {
    if (!read_written_cell(in, cells.emplace_back())) return false;
    if (in.literal(",")) continue;
    const char delimiter = in.next();
    if (delimiter == ']') return true;
    if (delimiter != ',') return false;
  }
}

bool read_snapshot(UsualReader& in, Snapshot& snapshot) {
  if (!in.take('{')) return false;
  return usual::read_members(in, 0x3F, [&](char letter) -> unsigned {
    std::uint64_t number = 0;
    std::string_view text;
    switch (letter) {
      case 'v':
        if (!in.key("\"version\"") || !in.unsigned_integer(number) || number > UINT32_MAX) return 0;
        snapshot.version = static_cast<std::uint32_t>(number);
        return 1;
      case 'c':
        if (in.key("\"cells\"")) return in.take('[') && read_cells(in, snapshot.cells) ? 32 : 0;
        return in.key("\"config\"") && read_usual_config(in, snapshot.config) ? 2 : 0;
      case 'e': return in.key("\"encounter\"") && in.unsigned_integer(snapshot.encounter) ? 4 : 0;
      case 'n': return in.key("\"next_decision_id\"") && in.unsigned_integer(snapshot.next_decision_id) ? 8 : 0;
      case 'r':
        if (!in.key("\"rng_state\"") || !in.string(text)) return 0;
        snapshot.rng_state.assign(text);
        return 16;
      default: return 0;
    }
  });
}

bool read_restore(UsualReader& in, Request& request) {
  if (!in.literal(",\"snapshot\":") && !(in.take(',') && in.key_letter() == 's' && in.key("\"snapshot\""))) {
    return false;
  }
  RestoreRequest restore;
  if (!read_snapshot(in, restore.snapshot) || !in.take('}') || !in.finish()) return false;
  request.emplace<RestoreRequest>(std::move(restore));
  return true;
}

}  // namespace

bool read_usual_request(std::string_view text, RequestScratch& scratch, Request& request,
                        std::size_t* stopped_at_value) {
  UsualReader in(text);
  bool read = false;
  if (in.literal("{\"op\":\"") ||
      (in.take('{') && in.key_letter() == 'o' && in.key("\"op\"") && in.take('"'))) {
    if (in.literal("choose\"")) {
      read = read_choose(in, scratch, request);
    } else if (in.literal("feedback\"")) {
      read = read_feedback(in, request);
    } else if (in.literal("restore\"")) {
      read = read_restore(in, request);
    }
  }
  if (stopped_at_value != nullptr) {
    *stopped_at_value = read || in.unread_value() == nullptr ? std::string_view::npos
                                                              : static_cast<std::size_t>(in.unread_value() - text.data());
  }
  return read;
}

}  // namespace bv
