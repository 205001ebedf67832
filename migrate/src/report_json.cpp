// The report as JSON: compact, keys in ascending byte order, as every text
// the engine writes.

#include <cstdint>

#include "bv/tools_api.h"
#include "bv_migrate/migrate.h"
#include "report_words.h"

namespace bv::migrate {
namespace {

// [A,B,...] with each item written by `append_item`.
template <class Item, class AppendItem>
void append_list(std::string& out, const std::vector<Item>& items, AppendItem append_item) {
  // The comma goes before each item but the first, so an empty list becomes `[]` and no comma
  // trails.
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    append_item(out, items[i]);
  }
  out += ']';
}

void append_renamed(std::string& out, const RenamedName& name) {
  out += '{';
  append_json_key(out, "from");
  append_json_string(out, name.from);
  out += ',';
  append_json_key(out, "to");
  append_json_string(out, name.to);
  out += '}';
}

// "added", "dropped", "kept" and "renamed", without the braces around them.
void append_change_members(std::string& out, const NameChanges& changes) {
  // The caller writes the braces, which lets append_role_actions put one more key into the same
  // object.
  append_json_key(out, "added");
  append_json_strings(out, changes.added);
  out += ',';
  append_json_key(out, "dropped");
  append_json_strings(out, changes.dropped);
  out += ',';
  append_json_key(out, "kept");
  append_json_strings(out, changes.kept);
  out += ',';
  append_json_key(out, "renamed");
  append_list(out, changes.renamed, append_renamed);
}

// "role" sorts after "renamed", so it can follow the shared members without breaking the key
// order.
void append_role_actions(std::string& out, const RoleActions& role) {
  out += '{';
  append_change_members(out, role.actions);
  out += ',';
  append_json_key(out, "role");
  append_json_string(out, role.role);
  out += '}';
}

void append_added_cell(std::string& out, const AddedCell& cell) {
  out += '{';
  append_json_key(out, "action");
  append_json_string(out, cell.action);
  out += ',';
  append_json_key(out, "context");
  append_json_string(out, cell.context);
  out += ',';
  append_json_key(out, "role");
  append_json_string(out, cell.role);
  out += ',';
  // "samples" comes before "score" because 'a' sorts before 'c'; the order is kept by hand here.
  append_json_count(out, "samples", cell.samples);
  out += ',';
  append_json_key(out, "score");
  out += format_double(cell.score);
  out += '}';
}

// null when the added cells start unobserved, "mean", or the number.
std::string initial_score_json(const InitialScore& score) {
  // Three JSON types come out of this: null, a quoted string for the mean, and a bare number for a
  // value. Readers must tell them apart by type, unlike in the options, where the score is a
  // string.
  switch (score.kind) {
    case InitialScoreKind::unobserved: return "null";
    case InitialScoreKind::mean: {
      std::string out;
      append_json_string(out, initial_score_text(score));
      return out;
    }
    case InitialScoreKind::value: break;
  }
  return initial_score_text(score);
}

void append_changes(std::string& out, const NameChanges& changes) {
  out += '{';
  append_change_members(out, changes);
  out += '}';
}

// `from` and `to` are appended as they stand, without quotes or escapes, so whoever fills the
// change must supply text that is already a JSON value, such as `0.1`. Only the name is written as
// a JSON string.
void append_parameter(std::string& out, const ParameterChange& change) {
  out += '{';
  append_json_key(out, "from");
  out += change.from;
  out += ',';
  append_json_key(out, "name");
  append_json_string(out, change.name);
  out += ',';
  append_json_key(out, "to");
  out += change.to;
  out += '}';
}

}  // namespace

// Nothing sorts the keys: their order is the order of these statements, so a new member has to be
// inserted at its place in byte order, as "actions" stands before "added_cells" and
// "next_decision_id" before "notes". Each member but the last is followed by its comma.
std::string report_json(const Report& report) {
  std::string out = "{";
  append_json_key(out, "actions");
  append_list(out, report.actions, append_role_actions);
  out += ',';
  append_json_key(out, "added_cells");
  append_list(out, report.added_cells, append_added_cell);
  out += ',';
  append_json_key(out, "cells");
  out += '{';
  append_json_count(out, "added", report.cells.added);
  out += ',';
  append_json_count(out, "dropped", report.cells.dropped);
  out += ',';
  append_json_count(out, "kept", report.cells.kept);
  out += ',';
  append_json_count(out, "renamed", report.cells.renamed);
  out += "},";
  append_json_key(out, "contexts");
  append_changes(out, report.contexts);
  out += ',';
  append_json_count(out, "encounter", report.encounter);
  out += ',';
  append_json_key(out, "generator");
  // The short key is written, not the sentence for people, so the wording of the text report can
  // change without changing this value.
  append_json_string(out, generator_words(report.generator).key);
  out += ',';
  append_json_key(out, "initial_score");
  out += initial_score_json(report.initial_score);
  out += ',';
  append_json_count(out, "next_decision_id", report.next_decision_id);
  out += ',';
  append_json_key(out, "notes");
  // The notes are not stored in the report but worked out from its name changes, by the same call
  // that report_text makes, so both forms carry the same notes.
  append_json_strings(out, rename_notes(report));
  out += ',';
  append_json_key(out, "parameters");
  append_list(out, report.parameters, append_parameter);
  out += ',';
  append_json_count(out, "pseudo_samples", report.pseudo_samples);
  out += ',';
  append_json_key(out, "roles");
  append_changes(out, report.roles);
  out += ',';
  append_json_key(out, "samples");
  out += '{';
  append_json_count(out, "dropped", report.samples.dropped);
  out += ',';
  append_json_count(out, "kept", report.samples.kept);
  // Closes `samples` and then the report itself.
  out += "}}";
  return out;
}

}  // namespace bv::migrate
