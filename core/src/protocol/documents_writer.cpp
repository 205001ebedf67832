#include "bv/protocol/documents_writer.h"
#include "bv/engine/documents.h"
#include "bv/engine/engine.h"
#include "bv/json/recent_doubles.h"
#include "bv/json/writer.h"
#include "bv/protocol/record_writer.h"
#include "bv/protocol/request_fields.h"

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

void write_decision(JsonWriter& out, const Decision& decision, RecentDoubles& recent) {
  std::size_t bytes = 96 + decision.action.size() + 20;
  for (const ActionProbability& entry : decision.probabilities) bytes += 32 + entry.action.size() + kMaxDoubleText;
  out.reserve(bytes);
  char* at = put_literal(out.cursor(), "{\"action\":");
  at = put_plain_string(at, decision.action);
  at = decision.baseline ? put_literal(at, ",\"baseline\":true,\"decision_id\":")
                         : put_literal(at, ",\"baseline\":false,\"decision_id\":");
  at = put_uint(at, decision.decision_id);
  at = put_literal(at, ",\"probabilities\":[");
  for (std::size_t i = 0; i < decision.probabilities.size(); ++i) {
    const ActionProbability& entry = decision.probabilities[i];
    if (i > 0) *at++ = ',';
    at = put_literal(at, "{\"action\":");
    at = put_plain_string(at, entry.action);
    at = put_literal(at, ",\"probability\":");
    at = recent.write(at, entry.probability);
    *at++ = '}';
  }
  at = put_literal(at, "]}");
  out.advance_to(at);
}

namespace {

// An identifier's bytes, needing no escape, without quotes: each quote is
// part of the literal beside it, one store fewer a quote.
char* put_identifier(char* at, std::string_view text) {
  copy_bytes(at, text.data(), text.size());
  return at + text.size();
}

// Up to the context's closing quote, which the next literal brings.
char* put_cell_start(char* at, const Cell& cell) {
  at = put_identifier(put_literal(at, "{\"action\":\""), cell.action);
  return put_identifier(put_literal(at, "\",\"context\":\""), cell.context);
}

constexpr char kRoleKey[] = ",\"role\":\"";
constexpr char kSamplesKey[] = "\",\"samples\":";
constexpr char kScoreKey[] = ",\"score\":";

// The role, the samples and the key of the score; middle_size bytes.
char* put_cell_middle(char* at, const Cell& cell) {
  at = put_identifier(put_literal(at, kRoleKey), cell.role);
  at = put_uint(put_literal(at, kSamplesKey), cell.samples);
  return put_literal(at, kScoreKey);
}
std::size_t middle_size(const Cell& cell) {
  return sizeof kRoleKey - 1 + cell.role.size() + sizeof kSamplesKey - 1 + uint_length(cell.samples) +
         sizeof kScoreKey - 1;
}

// One cell, into room reserved ahead.
char* put_cell(char* at, const Cell& cell) {
  at = put_cell_start(at, cell);
  *at++ = '"';
  at = write_double(put_cell_middle(at, cell), cell.score);
  *at++ = '}';
  return at;
}

// A row of an inspection carries its probability too, which falls between
// context and role in key order. Both doubles are written in one call, the
// score after a gap that the role and the samples then fill.
char* put_inspection_row(char* at, const Cell& cell, double probability) {
  at = put_literal(put_cell_start(at, cell), "\",\"probability\":");
  const DoubleEnds ends = write_double_pair(at, probability, middle_size(cell), cell.score);
  put_cell_middle(ends.first, cell);
  *ends.second = '}';
  return ends.second + 1;
}

char* put_inspection_tail(char* at, std::uint64_t encounter, std::uint64_t pending, std::uint64_t queued) {
  at = put_literal(at, "],\"encounter\":");
  at = put_uint(at, encounter);
  at = put_literal(at, ",\"pending\":");
  at = put_uint(at, pending);
  at = put_literal(at, ",\"queued\":");
  at = put_uint(at, queued);
  at = put_literal(at, ",\"version\":");
  at = put_uint(at, kInspectionVersion);
  *at++ = '}';
  return at;
}

}  // namespace

void write_inspection(JsonWriter& out, const Engine& engine) {
  const std::vector<Cell>& cells = engine.cells;
  out.reserve(128 + cells.size() * kCellOverhead + identifier_bytes(cells));
  char* at = put_literal(out.cursor(), "{\"cells\":[");
  engine.each_cell_probability([&](std::size_t index, double probability) {
    if (index > 0) *at++ = ',';
    at = put_inspection_row(at, cells[index], probability);
  });
  out.advance_to(put_inspection_tail(at, engine.encounter, engine.pending.size(), engine.queued));
}

void write_snapshot(JsonWriter& out, const Snapshot& snapshot) {
  out.reserve(1024 + snapshot.cells.size() * kCellOverhead + identifier_bytes(snapshot.cells));
  write_table_record<kSnapshotTable>(out, snapshot, [&]<class T>(const T& member) {
    if constexpr (std::is_same_v<T, std::vector<Cell>>) {
      char* at = out.cursor();
      *at++ = '[';
      for (std::size_t i = 0; i < member.size(); ++i) {
        if (i > 0) *at++ = ',';
        at = put_cell(at, member[i]);
      }
      *at++ = ']';
      out.advance_to(at);
    } else if constexpr (std::is_same_v<T, Config>) {
      write_config(out, member);
    } else if constexpr (std::is_same_v<T, std::string>) {
      // The generator state, hexadecimal digits.
      out.plain_string(member);
    } else {
      out.uint(member);
    }
  });
}

}  // namespace bv
