// Records that the engine answers with, and the learned cell they describe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bv/engine/config.h"

namespace bv {

// The learned state of one (role, context, action) triple.
struct Cell {
  std::string role;
  std::string context;
  std::string action;
  double score = 0.0;
  std::uint64_t samples = 0;
};

struct ActionProbability {
  std::string action;
  double probability = 0.0;
};

struct Decision {
  std::string action;
  std::vector<ActionProbability> probabilities;
  std::uint64_t decision_id = 0;
  bool baseline = false;
};

struct InspectedCell {
  std::string role;
  std::string context;
  std::string action;
  double score = 0.0;
  std::uint64_t samples = 0;
  double probability = 0.0;
};

struct Inspection {
  std::uint32_t version = 1;
  std::uint64_t encounter = 0;
  std::uint64_t pending = 0;
  std::uint64_t queued = 0;
  std::vector<InspectedCell> cells;
};

inline constexpr std::uint32_t kSnapshotVersion = 1;

struct Snapshot {
  std::uint32_t version = kSnapshotVersion;
  Config config;
  std::uint64_t encounter = 0;
  std::uint64_t next_decision_id = 1;
  std::string rng_state;  // 16 lowercase hexadecimal digits when written
  std::vector<Cell> cells;
};

class JsonWriter;
// JSON forms of the documents, keys in byte order. Identifiers and the
// generator state are written without escapes: they are the engine's own,
// checked when its configuration was validated.
void write_decision(JsonWriter& out, const Decision& decision);
void write_inspection(JsonWriter& out, const Inspection& inspection);
void write_snapshot(JsonWriter& out, const Snapshot& snapshot);
void write_cell(JsonWriter& out, const Cell& cell);

}  // namespace bv
