/*
 * Writes the snapshot document by appending its parts to one string, then passes it through an
 * engine. The restore request must succeed before the snapshot request, so the text returned is
 * the engine's own and not the one assembled here.
 */
#include "new_snapshot.h"

#include "bv/json/writer.h"

namespace bv::migrate {
namespace {

void append_cell(std::string& out, const CellRecord& cell) {
  // Keys are written in byte order by hand; "samples" precedes "score" because a sorts before c.
  out += R"({"action":)";
  append_json_string(out, cell.action);
  out += R"(,"context":)";
  append_json_string(out, cell.context);
  out += R"(,"role":)";
  append_json_string(out, cell.role);
  out += R"(,"samples":)";
  out += std::to_string(cell.samples);
  out += R"(,"score":)";
  append_double(out, cell.score);
  out += '}';
}

}  // namespace

std::string snapshot_text(const NewSnapshot& parts) {
  std::string out = R"({"cells":[)";
  for (std::size_t i = 0; i < parts.cells.size(); ++i) {
    if (i > 0) out += ',';
    append_cell(out, parts.cells[i]);
  }
  out += R"(],"config":)";
  // Inserted unquoted, since it is already JSON text; it must be a complete value.
  out += parts.config_text;
  out += R"(,"encounter":)";
  out += std::to_string(parts.encounter);
  out += R"(,"next_decision_id":)";
  out += std::to_string(parts.next_decision_id);
  out += R"(,"rng_state":)";
  append_json_string(out, parts.rng_state);
  out += R"(,"version":1})";
  return out;
}

Result<std::string> restore_and_take(const EngineHandle& engine, const NewSnapshot& parts) {
  std::string request = R"({"op":"restore","snapshot":)";
  request += snapshot_text(parts);
  request += '}';
  Result<std::string> restored = engine.request(request);
  if (!restored.ok())
    return Error{"the migrated snapshot does not restore in the new configuration's engine: " +
                 restored.error().message};
  // The handle strips the envelope, leaving the bare snapshot.
  return engine.request(R"({"op":"snapshot"})");
}

}  // namespace bv::migrate
