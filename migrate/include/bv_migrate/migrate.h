// Carries the learning of a snapshot over to a new configuration: the cells
// that both configurations know, under the same names or under names given as
// renames, keep their scores and sample counts; new cells start unobserved or
// at the initial score asked for; cells that are gone are dropped. The result
// is a snapshot that an engine of the new configuration restores as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bv/tools_api.h"
#include "bv_migrate/options.h"

namespace bv::migrate {

struct RenamedName {
  std::string from;
  std::string to;
};

// Names on both sides of a change, each list in configuration order (the
// new configuration's for kept, renamed and added names, the old one's for
// dropped).
struct NameChanges {
  std::vector<std::string> kept;
  std::vector<std::string> added;
  std::vector<std::string> dropped;
  std::vector<RenamedName> renamed;
};

// The actions of a role that both configurations have, under one name or
// renamed.
struct RoleActions {
  std::string role;  // the new configuration's name
  NameChanges actions;
};

// A parameter of the configuration whose value differs; the values as the
// engine writes them in a snapshot.
struct ParameterChange {
  std::string name;
  std::string from;
  std::string to;
};

// Why the generator state is what it is in the new snapshot.
enum class GeneratorState {
  carried,       // the same seed: the old state goes on
  seed_changed,  // the new seed's starting state
  reseeded,      // asked for: the new seed's starting state
};

struct CellCounts {
  std::uint64_t kept = 0;
  std::uint64_t added = 0;
  std::uint64_t dropped = 0;
  std::uint64_t renamed = 0;  // kept under a new role, context or action name; counted in `kept`
};

// A cell only the new configuration has, as it starts.
struct AddedCell {
  std::string role;
  std::string context;
  std::string action;
  double score = 0.0;
  std::uint64_t samples = 0;  // 1, a pseudo-sample, for a score other than 0
};

// Sample counts of the old cells: those carried over and those lost with
// their cells.
struct SampleCounts {
  std::uint64_t kept = 0;
  std::uint64_t dropped = 0;
};

struct Report {
  CellCounts cells;
  SampleCounts samples;
  NameChanges roles;
  NameChanges contexts;
  std::vector<RoleActions> actions;  // roles kept, in the new configuration's order
  std::vector<ParameterChange> parameters;
  GeneratorState generator = GeneratorState::carried;
  std::uint64_t encounter = 0;
  std::uint64_t next_decision_id = 1;  // the new snapshot's: the old one's plus the pseudo-samples
  InitialScore initial_score;
  std::vector<AddedCell> added_cells;  // in the new configuration's cell order
  std::uint64_t pseudo_samples = 0;
};

struct Migration {
  std::string snapshot;  // the new snapshot text, exactly as the engine writes it
  Report report;
};

// The old snapshot is checked first (JSON, a snapshot, a known version, the
// engine's own restore validation), then the new configuration (the engine's
// own validation), then the renames against both, then the room the
// snapshot's counters leave for pseudo-samples. Each failure is one Error;
// nothing is produced half.
Result<Migration> migrate(std::string_view old_snapshot, std::string_view new_config, const Options& options);

// The report as a JSON object, keys in ascending byte order.
std::string report_json(const Report& report);
// The report for people, one fact per line, each line ending in a line feed.
std::string report_text(const Report& report);

}  // namespace bv::migrate
