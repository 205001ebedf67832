// The configuration: roles with their actions, contexts, learning parameters, seed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The largest seed, decision id and sample count a JavaScript host keeps exactly.
inline constexpr std::uint64_t kMaxSafeInteger = 9007199254740991ULL;  // 2^53 - 1
inline constexpr std::size_t kMaxCells = 4096;

// Reads a configuration document straight from text. Reader faults carry the
// " at line L column C" suffix; the caller adds any prefix.
Result<Config> read_config_text(std::string_view text);

// True when both configurations are equal; doubles compare numerically.
bool same_config(const Config& a, const Config& b);

class JsonWriter;
// Writes the configuration document (keys in byte order).
void write_config(JsonWriter& out, const Config& config);

}  // namespace bv
