/*
 * Supplies the wording that the JSON and the text report have in common: the names of the
 * generator states, joined lists of names, and the notes on possible missed renames. Both reports
 * call these functions on the same data, so a change of wording here reaches both.
 */
#include "report_words.h"

namespace bv::migrate {
namespace {

struct GeneratorEntry {
  GeneratorState state;
  GeneratorWords words;
};

constexpr GeneratorEntry kGeneratorWords[] = {
    {GeneratorState::carried, {"carried", "carried over (same seed)"}},
    {GeneratorState::seed_changed, {"seed_changed", "reset to the new seed's start (the seed changed)"}},
    {GeneratorState::reseeded, {"reseeded", "reset to the seed's start (reseed asked for)"}},
};

// Speaks up only when one list has both drops and adds, since either alone cannot be a rename.
// Dropped `a` with added `b` gives a note; dropped `a` alone gives none.
void note_renames(std::vector<std::string>& notes, const NameChanges& changes, std::string_view what,
                  std::string_view kind) {
  if (changes.added.empty() || changes.dropped.empty()) return;
  notes.push_back(std::string(what) + ": " + quoted_list(changes.dropped) + " dropped and " +
                  quoted_list(changes.added) + " added; a renamed " + std::string(kind) +
                  " not given as a rename is a drop and an add, so its learning is not carried over");
}

}  // namespace

GeneratorWords generator_words(GeneratorState state) {
  for (const GeneratorEntry& entry : kGeneratorWords)
    if (entry.state == state) return entry.words;
  // A state without a table entry gets the words for `carried`, so a new state needs its own entry
  // above.
  return kGeneratorWords[0].words;
}

// No texts give an empty string, which changes_text relies on to leave a part out.
std::string plain_list(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out += ", ";
    out += text;
  }
  return out;
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::vector<std::string> quoted;
  for (const std::string& name : names) quoted.push_back('`' + name + '`');
  return plain_list(quoted);
}

// Roles come first, then contexts, then each role's actions in report order.
std::vector<std::string> rename_notes(const Report& report) {
  std::vector<std::string> notes;
  note_renames(notes, report.roles, "roles", "role");
  note_renames(notes, report.contexts, "contexts", "context");
  for (const RoleActions& role : report.actions)
    note_renames(notes, role.actions, "actions of role `" + role.role + "`", "action");
  return notes;
}

}  // namespace bv::migrate
