#include "bv/engine/documents.h"
#include "bv/json/writer.h"

namespace bv {

void write_decision(JsonWriter& out, const Decision& decision) {
  out.begin_object();
  out.key("action");
  out.plain_string(decision.action);
  out.key("baseline");
  out.boolean(decision.baseline);
  out.key("decision_id");
  out.uint(decision.decision_id);
  out.key("probabilities");
  out.begin_array();
  for (const ActionProbability& entry : decision.probabilities) {
    out.begin_object();
    out.key("action");
    out.plain_string(entry.action);
    out.key("probability");
    out.real(entry.probability);
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

void write_inspection(JsonWriter& out, const Inspection& inspection) {
  out.reserve(96 + inspection.cells.size() * 128);
  out.begin_object();
  out.key("cells");
  out.begin_array();
  for (const InspectedCell& cell : inspection.cells) {
    out.begin_object();
    out.key("action");
    out.plain_string(cell.action);
    out.key("context");
    out.plain_string(cell.context);
    out.key("probability");
    out.real(cell.probability);
    out.key("role");
    out.plain_string(cell.role);
    out.key("samples");
    out.uint(cell.samples);
    out.key("score");
    out.real(cell.score);
    out.end_object();
  }
  out.end_array();
  out.key("encounter");
  out.uint(inspection.encounter);
  out.key("pending");
  out.uint(inspection.pending);
  out.key("queued");
  out.uint(inspection.queued);
  out.key("version");
  out.uint(inspection.version);
  out.end_object();
}

void write_cell(JsonWriter& out, const Cell& cell) {
  out.begin_object();
  out.key("action");
  out.plain_string(cell.action);
  out.key("context");
  out.plain_string(cell.context);
  out.key("role");
  out.plain_string(cell.role);
  out.key("samples");
  out.uint(cell.samples);
  out.key("score");
  out.real(cell.score);
  out.end_object();
}

void write_snapshot(JsonWriter& out, const Snapshot& snapshot) {
  out.reserve(512 + snapshot.cells.size() * 96);
  out.begin_object();
  out.key("cells");
  out.begin_array();
  for (const Cell& cell : snapshot.cells) write_cell(out, cell);
  out.end_array();
  out.key("config");
  write_config(out, snapshot.config);
  out.key("encounter");
  out.uint(snapshot.encounter);
  out.key("next_decision_id");
  out.uint(snapshot.next_decision_id);
  out.key("rng_state");
  out.plain_string(snapshot.rng_state);
  out.key("version");
  out.uint(snapshot.version);
  out.end_object();
}

}  // namespace bv
