// The report for people: what was kept, added and dropped, one line a topic.

#include "bv_migrate/migrate.h"
#include "report_words.h"

namespace bv::migrate {
namespace {

// "kept `a`, `b`; added `c`": the empty parts left out.
std::string changes_text(const NameChanges& changes) {
  std::string out;
  const std::pair<std::string_view, const std::vector<std::string>*> parts[] = {
      {"kept", &changes.kept}, {"added", &changes.added}, {"dropped", &changes.dropped}};
  for (const auto& [word, names] : parts) {
    if (names->empty()) continue;
    if (!out.empty()) out += "; ";
    out += std::string(word) + ' ' + quoted_list(*names);
  }
  return out;
}

}  // namespace

std::string report_text(const Report& report) {
  std::string out;
  out += "cells: " + std::to_string(report.cells.kept) + " kept, " + std::to_string(report.cells.added) +
         " added, " + std::to_string(report.cells.dropped) + " dropped\n";
  out += "samples: " + std::to_string(report.samples.kept) + " kept, " + std::to_string(report.samples.dropped) +
         " dropped with their cells\n";
  out += "roles: " + changes_text(report.roles) + '\n';
  out += "contexts: " + changes_text(report.contexts) + '\n';
  for (const RoleActions& role : report.actions)
    out += "actions of role `" + role.role + "`: " + changes_text(role.actions) + '\n';
  std::string parameters;
  for (const ParameterChange& change : report.parameters) {
    if (!parameters.empty()) parameters += ", ";
    parameters += change.name + ' ' + change.from + " -> " + change.to;
  }
  out += "parameters: " + (parameters.empty() ? std::string("unchanged") : parameters) + '\n';
  out += "generator state: " + std::string(generator_words(report.generator).text) + '\n';
  out += "carried over: encounter " + std::to_string(report.encounter) + ", next decision id " +
         std::to_string(report.next_decision_id) + '\n';
  for (const std::string& note : rename_notes(report)) out += "note: " + note + '\n';
  return out;
}

}  // namespace bv::migrate
