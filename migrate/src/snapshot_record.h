// A snapshot as the engine writes it, read into a plain record. Only texts
// that an engine has just written are read here, so a fault is an internal
// one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bv::migrate {

// The learning parameters in the configuration's declaration order.
inline constexpr std::array<std::string_view, 5> kParameterNames = {
    "learning_rate", "exploration", "temperature", "decay", "max_update"};

struct RoleRecord {
  std::string id;
  std::vector<std::string> actions;
};

struct ConfigRecord {
  std::uint64_t seed = 0;
  std::vector<RoleRecord> roles;
  std::vector<std::string> contexts;
  std::array<double, kParameterNames.size()> parameters{};
};

struct CellRecord {
  std::string role;
  std::string context;
  std::string action;
  double score = 0.0;
  std::uint64_t samples = 0;
};

struct SnapshotRecord {
  ConfigRecord config;
  std::string config_text;  // the configuration object as the engine wrote it
  std::uint64_t encounter = 0;
  std::uint64_t next_decision_id = 1;
  std::string rng_state;
  std::vector<CellRecord> cells;
};

SnapshotRecord read_engine_snapshot(std::string_view text);

}  // namespace bv::migrate
