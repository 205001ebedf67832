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
  return usual::read_elements(in, [&] { return in.string(names.emplace_back()); });
}

// The members after "op", each at most once and every required one given.
bool read_choose(UsualReader& in, RequestScratch& scratch, Request& request) {
  ChooseRequest choose;
  const auto compact_key = [&]() -> unsigned {
    if (in.literal(",\"role\":")) return 1;
    if (in.literal(",\"context\":")) return 2;
    if (in.literal(",\"allowed\":")) return 4;
    return in.literal(",\"baseline\":") ? 8 : 0;
  };
  const auto key = [&](char letter) -> unsigned {
    switch (letter) {
      case 'r': return in.key("\"role\"") ? 1 : 0;
      case 'c': return in.key("\"context\"") ? 2 : 0;
      case 'a': return in.key("\"allowed\"") ? 4 : 0;
      case 'b': return in.key("\"baseline\"") ? 8 : 0;
      default: return 0;
    }
  };
  const auto value = [&](unsigned field) -> bool {
    switch (field) {
      case 1: return in.string(choose.role);
      case 2: return in.string(choose.context);
      case 4: return in.take('[') && read_names(in, scratch.allowed);
      default: return in.boolean(choose.baseline);
    }
  };
  unsigned seen = 0;
  if (!usual::read_more_members(in, seen, compact_key, key, value) || !in.finish() || (seen & 7) != 7) {
    return false;
  }
  choose.allowed = scratch.allowed;
  request.emplace<ChooseRequest>(choose);
  return true;
}

bool read_feedback(UsualReader& in, Request& request) {
  FeedbackRequest feedback;
  const auto compact_key = [&]() -> unsigned {
    if (in.literal(",\"decision_id\":")) return 1;
    if (in.literal(",\"reward\":")) return 2;
    return in.literal(",\"observed\":") ? 4 : 0;
  };
  const auto key = [&](char letter) -> unsigned {
    switch (letter) {
      case 'd': return in.key("\"decision_id\"") ? 1 : 0;
      case 'r': return in.key("\"reward\"") ? 2 : 0;
      case 'o': return in.key("\"observed\"") ? 4 : 0;
      default: return 0;
    }
  };
  const auto value = [&](unsigned field) -> bool {
    switch (field) {
      case 1: return in.unsigned_integer(feedback.decision_id);
      case 2: return in.real(feedback.reward);
      default: return in.boolean(feedback.observed);
    }
  };
  unsigned seen = 0;
  if (!usual::read_more_members(in, seen, compact_key, key, value) || !in.finish() || seen != 7) return false;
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
  return usual::read_elements(in, [&] { return read_written_cell(in, cells.emplace_back()); });
}

bool read_snapshot(UsualReader& in, Snapshot& snapshot) {
  if (!in.take('{')) return false;
  const auto key = [&](char letter) -> unsigned {
    switch (letter) {
      case 'v': return in.key("\"version\"") ? 1 : 0;
      case 'c':
        if (in.key("\"cells\"")) return 32;
        return in.key("\"config\"") ? 2 : 0;
      case 'e': return in.key("\"encounter\"") ? 4 : 0;
      case 'n': return in.key("\"next_decision_id\"") ? 8 : 0;
      case 'r': return in.key("\"rng_state\"") ? 16 : 0;
      default: return 0;
    }
  };
  const auto value = [&](unsigned field) -> bool {
    std::uint64_t number = 0;
    std::string_view text;
    switch (field) {
      case 1:
        if (!in.unsigned_integer(number) || number > UINT32_MAX) return false;
        snapshot.version = static_cast<std::uint32_t>(number);
        return true;
      case 2: return read_usual_config(in, snapshot.config);
      case 4: return in.unsigned_integer(snapshot.encounter);
      case 8: return in.unsigned_integer(snapshot.next_decision_id);
      case 16:
        if (!in.string(text)) return false;
        snapshot.rng_state.assign(text);
        return true;
      default: return in.take('[') && read_cells(in, snapshot.cells);
    }
  };
  return usual::read_members(in, 0x3F, key, value);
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
