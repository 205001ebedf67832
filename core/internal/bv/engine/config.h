// The configuration: roles with their actions, contexts, learning parameters, seed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bv/engine/limits.h"
#include "bv/error.h"

namespace bv {

struct Role {
  std::string id;
  std::vector<std::string> actions;
};

struct Config {
  std::uint64_t seed = 0;
  std::vector<Role> roles;
  std::vector<std::string> contexts;
  double learning_rate = 0.0;
  double exploration = 0.0;
  double temperature = 0.0;
  double decay = 0.0;
  double max_update = 0.0;

  // Runs every validity check in its fixed order; the first failure is returned.
  Status validate() const;
};

// A learning parameter: its name, where it is kept, and the values it may take.
struct ParameterField {
  std::string_view name;
  double Config::*member;
  double min;
  double max;
  bool positive;  // min itself is excluded
};

// The five learning parameters in declaration order. The configuration's
// readers and writer, its validation and the tools all take them from here.
inline constexpr std::array<ParameterField, 5> kParameterFields{{
    {"learning_rate", &Config::learning_rate, 0.0, 1.0, true},
    {"exploration", &Config::exploration, 0.0, 1.0, false},
    {"temperature", &Config::temperature, 0.01, 10.0, false},
    {"decay", &Config::decay, 0.0, 1.0, false},
    {"max_update", &Config::max_update, 0.0, 2.0, true},
}};

// True when both configurations are equal; doubles compare numerically.
bool same_config(const Config& a, const Config& b);

}  // namespace bv
