// The report for people: what was kept, added and dropped, one line a topic.

#include "bv/tools_api.h"
#include "bv_migrate/migrate.h"
#include "report_words.h"

namespace bv::migrate {
namespace {

// "kept `a`, `b`; renamed `x` -> `y`; added `c`": the empty parts left out.
std::string changes_text(const NameChanges& changes) {
  // Each renamed pair gets its backquotes here, which is why the pairs are joined with plain_list;
  // quoted_list would wrap each whole pair once more.
  std::vector<std::string> renamed;
  for (const RenamedName& name : changes.renamed) renamed.push_back('`' + name.from + "` -> `" + name.to + '`');
  std::string out;
  // The order of this array is the order in the sentence, and it differs from the sorted keys of
  // the JSON form.
  const std::pair<std::string_view, std::string> parts[] = {{"kept", quoted_list(changes.kept)},
                                                            {"renamed", plain_list(renamed)},
                                                            {"added", quoted_list(changes.added)},
                                                            {"dropped", quoted_list(changes.dropped)}};
  for (const auto& [word, names] : parts) {
    // An empty list joins to an empty text, so it is left out with its word; when all four are
    // empty the whole result is empty.
    if (names.empty()) continue;
    if (!out.empty()) out += "; ";
    out += std::string(word) + ' ' + names;
  }
  return out;
}

// Describes the rule that was asked for, not the outcome for each cell: under the mean, a pair
// with no carried action still starts at 0, and added_cell_line shows that cell as unobserved.
std::string initial_score_line(const Report& report) {
  switch (report.initial_score.kind) {
    case InitialScoreKind::unobserved: return "unobserved (score 0, samples 0)";
    case InitialScoreKind::mean: return "the mean score of the carried actions of the same role and context";
    case InitialScoreKind::value: break;
  }
  return initial_score_text(report.initial_score);
}

// The fixed "1 pseudo-sample" rests on start_added_cells, which gives an added cell either 0
// samples or 1. A cell with score 0.4 and 1 sample reads "score 0.4 with 1 pseudo-sample".
std::string added_cell_line(const AddedCell& cell) {
  std::string out = "added cell `" + cell.role + "`/`" + cell.context + "`/`" + cell.action + "`: ";
  if (cell.samples == 0) return out + "unobserved";
  return out + "score " + format_double(cell.score) + " with 1 pseudo-sample";
}

}  // namespace

// Each topic ends its own line, so optional lines can be left out without leaving blank ones.
std::string report_text(const Report& report) {
  std::string out;
  out += "cells: " + std::to_string(report.cells.kept) + " kept";
  if (report.cells.renamed > 0) out += " (" + std::to_string(report.cells.renamed) + " under new names)";
  out += ", " + std::to_string(report.cells.added) + " added, " + std::to_string(report.cells.dropped) + " dropped\n";
  out += "samples: " + std::to_string(report.samples.kept) + " kept, " + std::to_string(report.samples.dropped) +
         " dropped with their cells\n";
  out += "roles: " + changes_text(report.roles) + '\n';
  out += "contexts: " + changes_text(report.contexts) + '\n';
  for (const RoleActions& role : report.actions)
    out += "actions of role `" + role.role + "`: " + changes_text(role.actions) + '\n';
  // Collected before the line is written, so that an empty result can be replaced by "unchanged".
  std::string parameters;
  for (const ParameterChange& change : report.parameters) {
    if (!parameters.empty()) parameters += ", ";
    parameters += change.name + ' ' + change.from + " -> " + change.to;
  }
  out += "parameters: " + (parameters.empty() ? std::string("unchanged") : parameters) + '\n';
  out += "generator state: " + std::string(generator_words(report.generator).text) + '\n';
  out += "carried over: encounter " + std::to_string(report.encounter) + ", next decision id " +
         std::to_string(report.next_decision_id);
  // The id printed above already includes the raise; this only explains it. With 2 pseudo-samples
  // and a printed id of 43, the id was 41 before.
  if (report.pseudo_samples > 0)
    out += " (raised by " + std::to_string(report.pseudo_samples) + ", one id for each pseudo-sample)";
  out += '\n';
  if (!report.added_cells.empty()) {
    out += "added cells start: " + initial_score_line(report) + '\n';
    // Listed one by one only when they do not all start unobserved.
    if (report.initial_score.kind != InitialScoreKind::unobserved)
      for (const AddedCell& cell : report.added_cells) out += added_cell_line(cell) + '\n';
  }
  for (const std::string& note : rename_notes(report)) out += "note: " + note + '\n';
  return out;
}

}  // namespace bv::migrate
