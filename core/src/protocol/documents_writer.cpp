#include "bv/engine/documents.h"
#include "bv/json/writer.h"

namespace bv {
namespace {

// The most a cell's fixed parts take besides its identifiers: keys and
// punctuation, two doubles and a count.
constexpr std::size_t kCellOverhead = 96 + 2 * kMaxDoubleText + 20;

std::size_t identifier_bytes(const auto& cells) {
  std::size_t bytes = 0;
  for (const auto& cell : cells) bytes += cell.role.size() + cell.context.size() + cell.action.size();
  return bytes;
}

}  // namespace

void write_decision(JsonWriter& out, const Decision& decision) {
  std::size_t bytes = 96 + decision.action.size();
  for (const ActionProbability& entry : decision.probabilities) bytes += 32 + entry.action.size() + kMaxDoubleText;
  out.reserve(bytes);
  out.literal("{\"action\":");
  out.plain_string(decision.action);
  out.literal(",\"baseline\":");
  out.boolean(decision.baseline);
  out.literal(",\"decision_id\":");
  out.uint(decision.decision_id);
  out.literal(",\"probabilities\":[");
  for (std::size_t i = 0; i < decision.probabilities.size(); ++i) {
    const ActionProbability& entry = decision.probabilities[i];
    if (i > 0) out.put(',');
    out.literal("{\"action\":");
    out.plain_string(entry.action);
    out.literal(",\"probability\":");
    out.real(entry.probability);
    out.put('}');
  }
  out.literal("]}");
}

void write_inspection(JsonWriter& out, const Inspection& inspection) {
  out.reserve(128 + inspection.cells.size() * kCellOverhead + identifier_bytes(inspection.cells));
  out.literal("{\"cells\":[");
  for (std::size_t i = 0; i < inspection.cells.size(); ++i) {
    const InspectedCell& cell = inspection.cells[i];
    if (i > 0) out.put(',');
    out.literal("{\"action\":");
    out.plain_string(cell.action);
    out.literal(",\"context\":");
    out.plain_string(cell.context);
    out.literal(",\"probability\":");
    out.real(cell.probability);
    out.literal(",\"role\":");
    out.plain_string(cell.role);
    out.literal(",\"samples\":");
    out.uint(cell.samples);
    out.literal(",\"score\":");
    out.real(cell.score);
    out.put('}');
  }
  out.literal("],\"encounter\":");
  out.uint(inspection.encounter);
  out.literal(",\"pending\":");
  out.uint(inspection.pending);
  out.literal(",\"queued\":");
  out.uint(inspection.queued);
  out.literal(",\"version\":");
  out.uint(inspection.version);
  out.put('}');
}

void write_cell(JsonWriter& out, const Cell& cell) {
  out.literal("{\"action\":");
  out.plain_string(cell.action);
  out.literal(",\"context\":");
  out.plain_string(cell.context);
  out.literal(",\"role\":");
  out.plain_string(cell.role);
  out.literal(",\"samples\":");
  out.uint(cell.samples);
  out.literal(",\"score\":");
  out.real(cell.score);
  out.put('}');
}

void write_snapshot(JsonWriter& out, const Snapshot& snapshot) {
  out.reserve(1024 + snapshot.cells.size() * kCellOverhead + identifier_bytes(snapshot.cells));
  out.literal("{\"cells\":[");
  for (std::size_t i = 0; i < snapshot.cells.size(); ++i) {
    if (i > 0) out.put(',');
    write_cell(out, snapshot.cells[i]);
  }
  out.literal("],\"config\":");
  write_config(out, snapshot.config);
  out.literal(",\"encounter\":");
  out.uint(snapshot.encounter);
  out.literal(",\"next_decision_id\":");
  out.uint(snapshot.next_decision_id);
  out.literal(",\"rng_state\":");
  out.plain_string(snapshot.rng_state);
  out.literal(",\"version\":");
  out.uint(snapshot.version);
  out.put('}');
}

}  // namespace bv
