// What a migration may be asked besides its two texts: a reseed, renames, and
// the score added cells start with. One record, one reader of its members as
// a request carries them, and the one parser of each text form.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bv/tools_api.h"

namespace bv::migrate {

enum class RenameKind { role, context, action };

// An old snapshot's name that goes on under another name in the new
// configuration. Every name left of '=' is the old snapshot's: `role`, for
// an action, is its role's name there, also when that role is renamed too.
struct Rename {
  RenameKind kind = RenameKind::role;
  std::string role;  // actions only
  std::string from;
  std::string to;
  bool operator==(const Rename&) const = default;
};

enum class InitialScoreKind {
  unobserved,  // score 0, samples 0, as a new engine's cells
  value,       // the given score
  mean,        // the mean score of the carried actions of the same role and context
};

struct InitialScore {
  InitialScoreKind kind = InitialScoreKind::unobserved;
  double value = 0.0;  // for `value`
  bool operator==(const InitialScore&) const = default;
};

struct Options {
  // Start the generator from the new configuration's seed even when the seed
  // is unchanged.
  bool reseed = false;
  std::vector<Rename> renames;
  InitialScore initial_score;
};

// "role:OLD=NEW", "context:OLD=NEW" or "action:ROLE/OLD=NEW", each name an
// identifier; faults name the text ("rename `...`: ...").
Result<Rename> parse_rename(std::string_view text);
std::string rename_text(const Rename& rename);

// "mean", or a JSON number that a snapshot takes as a score: finite, in [-1,1].
Result<InitialScore> parse_initial_score(std::string_view text);
// The text parse_initial_score reads back; empty for `unobserved`.
std::string initial_score_text(const InitialScore& score);

// ---- the members as a request carries them ----
//
//   "reseed": true or false
//   "renames": ["context:night=late_night", "action:headline/old=new", ...]
//   "initial_score": "mean" or a number written as text ("0.25")
//
// each optional. A request record that holds them beside its own members
// derives from OptionMembers and puts option_fields<Record> in its table.

// A text member that may be left out.
struct OptionalText {
  std::string_view text;
  bool given = false;
};
Status read_value(FieldCursor& cursor, OptionalText& out);

// The texts view the request or the reader's string buffer.
struct OptionMembers {
  bool reseed = false;
  std::vector<std::string_view> renames;
  OptionalText initial_score;
};

template <class Record>
inline constexpr std::tuple option_fields{
    Field<Record, bool>{"reseed", &Record::reseed, false},
    Field<Record, std::vector<std::string_view>>{"renames", &Record::renames, false},
    Field<Record, OptionalText>{"initial_score", &Record::initial_score, false},
};

// The members judged: every rename and the initial score by their parsers.
Result<Options> options_of(const OptionMembers& members);

// An object of just those members ({} for the defaults), read by the
// engine's strict reader: unknown, repeated and mistyped members are refused
// as in every record, then the members are judged.
Result<Options> read_options(std::string_view text);

// The members as read_options reads them back, keys in byte order;
// "initial_score" is left out when added cells start unobserved.
std::string options_json(const Options& options);

}  // namespace bv::migrate
