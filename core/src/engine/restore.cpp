/*
 * Replaces an engine's learned state with that of a snapshot. load() runs every check before its
 * first assignment to the engine, so a refused snapshot leaves scores, counters and generator
 * state as they were. The configuration is only compared, not adopted: the engine keeps its own,
 * which its cells' identifiers refer to.
 */
#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "bv/engine/checks.h"
#include "bv/engine/engine.h"
#include "bv/same_text.h"

namespace bv {
namespace {

bool is_lower_hex(std::string_view text) {
  if (text.size() != 16) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Expects text that passed is_lower_hex(): any character above '9' is read as a letter from 'a'.
// Each digit shifts the value by four bits, so a final "1f" gives 1, then 1*16 + 15 = 31.
std::uint64_t parse_hex(std::string_view text) {
  std::uint64_t value = 0;
  for (char c : text) value = (value << 4) | static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  return value;
}

}  // namespace

Status Engine::load(Snapshot snapshot) {
  BV_TRY(require(at_clean_boundary(), "restore requires a clean encounter boundary; commit first"));
  BV_TRY(require(snapshot.version == kSnapshotVersion, "unsupported snapshot version"));
  BV_TRY(snapshot.config.validate());
  BV_TRY(require(same_config(snapshot.config, config), "snapshot configuration does not match engine"));
  BV_TRY(require(snapshot.encounter <= kMaxEncounter, "snapshot encounter counter out of bounds"));
  BV_TRY(require(snapshot.next_decision_id >= 1 && snapshot.next_decision_id <= kMaxSafeInteger,
                 "snapshot decision counter out of bounds"));
  BV_TRY(require(is_lower_hex(snapshot.rng_state),
                 "snapshot RNG state must be 16 lowercase hexadecimal digits"));
  const std::uint64_t state = parse_hex(snapshot.rng_state);
  BV_TRY(require(snapshot.cells.size() == cells.size(), "snapshot cell count mismatch"));

  std::uint64_t total = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Cell& given = snapshot.cells[i];
    const Cell& own = cells[i];
    BV_TRY(require(same_text(given.role, own.role) && same_text(given.context, own.context) &&
                       same_text(given.action, own.action),
                   "snapshot cells must match configured identities and ordering"));
    BV_TRY(bounded("snapshot score", given.score, kLowestScore, kHighestScore));
    BV_TRY(require(given.samples <= kMaxSafeInteger, "snapshot sample counter out of bounds"));
    BV_TRY(require(given.samples != 0 || given.score == 0.0, "unobserved snapshot cell must have zero score"));
    // Tested by subtraction before the addition, since the unsigned sum would wrap around
    // unnoticed.
    BV_TRY(require(given.samples <= std::numeric_limits<std::uint64_t>::max() - total,
                   "snapshot sample total overflow"));
    total += given.samples;
  }
  // A decision yields at most one sample and takes one id, so a next id of 5 allows at most 4
  // samples.
  BV_TRY(require(total < snapshot.next_decision_id, "snapshot samples exceed issued decisions"));
  BV_TRY(require(total <= snapshot.encounter * kMaxEncounterDecisions,
                 "snapshot samples exceed encounter evidence bound"));

  // The snapshot's cells carry the engine's identities by now: the list is
  // adopted without a copy, its identifiers pointed at the engine's own.
  for (std::size_t i = 0; i < cells.size(); ++i) {
    Cell& adopted = snapshot.cells[i];
    adopted.role = cells[i].role;
    adopted.context = cells[i].context;
    adopted.action = cells[i].action;
  }
  // The loop above reads the old cells, so they can be replaced only after it.
  cells = std::move(snapshot.cells);
  rng_state = state;
  encounter = snapshot.encounter;
  // The decision counter never moves back, so ids this engine has issued are not issued again: at
  // 12, a snapshot with 8 leaves it at 12.
  next_decision_id = std::max(next_decision_id, snapshot.next_decision_id);
  return {};
}

}  // namespace bv
