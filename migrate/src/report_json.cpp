// The report as JSON: compact, keys in ascending byte order, as every text
// the engine writes.

#include <cstdint>

#include "bv/tools_api.h"
#include "bv_migrate/migrate.h"
#include "report_words.h"

namespace bv::migrate {
namespace {

// "added", "dropped", "kept" and "renamed", without the braces around them.
void append_change_members(std::string& out, const NameChanges& changes) {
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
  out += '[';
  for (std::size_t i = 0; i < changes.renamed.size(); ++i) {
    if (i > 0) out += ',';
    out += '{';
    append_json_key(out, "from");
    append_json_string(out, changes.renamed[i].from);
    out += ',';
    append_json_key(out, "to");
    append_json_string(out, changes.renamed[i].to);
    out += '}';
  }
  out += ']';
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
  append_json_count(out, "samples", cell.samples);
  out += ',';
  append_json_key(out, "score");
  out += format_double(cell.score);
  out += '}';
}

// null when the added cells start unobserved, "mean", or the number.
std::string initial_score_json(const InitialScore& score) {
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

std::string report_json(const Report& report) {
  std::string out = "{";
  append_json_key(out, "actions");
  out += '[';
  for (std::size_t i = 0; i < report.actions.size(); ++i) {
    if (i > 0) out += ',';
    out += '{';
    append_change_members(out, report.actions[i].actions);
    out += ',';
    append_json_key(out, "role");
    append_json_string(out, report.actions[i].role);
    out += '}';
  }
  out += "],";
  append_json_key(out, "added_cells");
  out += '[';
  for (std::size_t i = 0; i < report.added_cells.size(); ++i) {
    if (i > 0) out += ',';
    append_added_cell(out, report.added_cells[i]);
  }
  out += "],";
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
  append_json_string(out, generator_words(report.generator).key);
  out += ',';
  append_json_key(out, "initial_score");
  out += initial_score_json(report.initial_score);
  out += ',';
  append_json_count(out, "next_decision_id", report.next_decision_id);
  out += ',';
  append_json_key(out, "notes");
  append_json_strings(out, rename_notes(report));
  out += ',';
  append_json_key(out, "parameters");
  out += '[';
  for (std::size_t i = 0; i < report.parameters.size(); ++i) {
    if (i > 0) out += ',';
    append_parameter(out, report.parameters[i]);
  }
  out += "],";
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
  out += "}}";
  return out;
}

}  // namespace bv::migrate
