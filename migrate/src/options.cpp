/*
 * Turns migration options between JSON and typed form, and single renames and initial scores
 * between text and typed form. Reading has two stages: the record reader fills plain members from
 * the JSON, then each rename and the initial score is parsed by its own grammar, and the first
 * fault ends the read. Writing goes back through the matching text functions, so both directions
 * share one spelling of the rename kinds and of `mean`.
 */
#include "bv_migrate/options.h"

#include <cmath>
#include <utility>

namespace bv::migrate {
namespace {

struct KindWord {
  RenameKind kind;
  std::string_view word;
};
// Searched both ways, word to kind when parsing and kind to word when writing; a kind without an
// entry here would be written without its prefix.
constexpr KindWord kKindWords[] = {
    {RenameKind::role, "role"}, {RenameKind::context, "context"}, {RenameKind::action, "action"}};

constexpr std::string_view kRenameForms = "role:OLD=NEW, context:OLD=NEW or action:ROLE/OLD=NEW";
constexpr std::string_view kMean = "mean";

Error rename_fault(std::string_view text, std::string_view why) {
  return Error{"rename `" + std::string(text) + "`: " + std::string(why)};
}

inline constexpr auto kOptionsTable = option_fields<OptionMembers>;
inline constexpr RecordDesc kOptionsDesc = record_desc<kOptionsTable>("struct MigrateOptions");

}  // namespace

// Splits at the first ':' and the first '=', so a new name may contain '=' but an old one may not:
// `role:a=b=c` renames `a` to `b=c`.
Result<Rename> parse_rename(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::size_t equals = text.find('=');
  if (colon == std::string_view::npos || equals == std::string_view::npos || equals < colon)
    return rename_fault(text, "expected " + std::string(kRenameForms));
  Rename out;
  const std::string_view word = text.substr(0, colon);
  const KindWord* kind = nullptr;
  for (const KindWord& entry : kKindWords)
    if (entry.word == word) kind = &entry;
  if (kind == nullptr) return rename_fault(text, "the kind must be `role`, `context` or `action`");
  out.kind = kind->kind;
  std::string_view from = text.substr(colon + 1, equals - colon - 1);
  const std::string_view to = text.substr(equals + 1);
  if (out.kind == RenameKind::action) {
    // The first '/' ends the role, so the old action name may hold more of them: `action:r/a/b=c`
    // gives role `r`, old name `a/b` and new name `c`.
    const std::size_t slash = from.find('/');
    if (slash == std::string_view::npos) return rename_fault(text, "an action is named ROLE/OLD=NEW");
    out.role = std::string(from.substr(0, slash));
    from = from.substr(slash + 1);
    if (out.role.empty()) return rename_fault(text, "the role's name is empty");
  }
  if (from.empty() || to.empty()) return rename_fault(text, "a name is empty");
  out.from = std::string(from);
  out.to = std::string(to);
  return out;
}

// For a rename that parse_rename returned, this gives back the very text it was parsed from.
std::string rename_text(const Rename& rename) {
  std::string out;
  for (const KindWord& entry : kKindWords)
    if (entry.kind == rename.kind) out = std::string(entry.word) + ':';
  if (rename.kind == RenameKind::action) out += rename.role + '/';
  return out + rename.from + '=' + rename.to;
}

Result<InitialScore> parse_initial_score(std::string_view text) {
  if (text == kMean) return InitialScore{InitialScoreKind::mean, 0.0};
  // A number as JSON writes one: no blanks, no sign but '-', no "inf" or "nan".
  const bool number =
      !text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9')) && json_value_end(text, 0) == text.size();
  if (!number) return Error{"initial score must be `mean` or a number, not `" + std::string(text) + "`"};
  // Good grammar does not bound the value: `2` is a well-formed number but above the highest
  // score, so the range is checked after the conversion.
  const double value = json_number_value(text);
  if (!std::isfinite(value) || value < kLowestScore || value > kHighestScore)
    return Error{"initial score must be finite and in [-1,1]"};
  // Negative zero is zero: an unobserved cell's score.
  return InitialScore{InitialScoreKind::value, value == 0.0 ? 0.0 : value};
}

// Unobserved has no text form: parse_initial_score refuses an empty text, so a writer must leave
// the member out, as options_json does.
std::string initial_score_text(const InitialScore& score) {
  switch (score.kind) {
    case InitialScoreKind::unobserved: return {};
    case InitialScoreKind::mean: return std::string(kMean);
    case InitialScoreKind::value: break;
  }
  return format_double(score.value);
}

// Setting `given` tells an empty string from an absent member: options_of parses the first and
// refuses it, and skips the second.
Status read_value(FieldCursor& cursor, OptionalText& out) {
  out.given = true;
  return cursor.read_string(out.text);
}

// The names are copied into strings of their own, so the result does not depend on the buffers
// that read_options drops on return.
Result<Options> options_of(const OptionMembers& members) {
  Options out;
  out.reseed = members.reseed;
  for (std::string_view text : members.renames) {
    Result<Rename> rename = parse_rename(text);
    if (!rename.ok()) return std::move(rename).error();
    out.renames.push_back(std::move(rename).value());
  }
  if (members.initial_score.given) {
    Result<InitialScore> score = parse_initial_score(members.initial_score.text);
    if (!score.ok()) return std::move(score).error();
    out.initial_score = score.value();
  }
  return out;
}

Result<Options> read_options(std::string_view text) {
  OptionMembers members;
  std::string strings;
  BV_TRY(read_record_text<kOptionsTable>(text, kOptionsDesc, members, strings));
  return options_of(members);
}

// Keys go out in ascending byte order. The score is written as a string even when it is a number,
// because read_value reads a string; `renames` is written even when empty, so the comma after the
// score always has a member to follow it.
std::string options_json(const Options& options) {
  std::string out = "{";
  if (options.initial_score.kind != InitialScoreKind::unobserved) {
    append_json_key(out, "initial_score");
    append_json_string(out, initial_score_text(options.initial_score));
    out += ',';
  }
  std::vector<std::string> renames;
  for (const Rename& rename : options.renames) renames.push_back(rename_text(rename));
  append_json_key(out, "renames");
  append_json_strings(out, renames);
  out += ',';
  append_json_key(out, "reseed");
  out += options.reseed ? "true" : "false";
  return out + '}';
}

}  // namespace bv::migrate
