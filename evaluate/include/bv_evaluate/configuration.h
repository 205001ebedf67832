// An engine configuration as the evaluator handles it: the identifiers, the
// five learning parameters and the seed. The engine validates it; this side
// only reads, changes and writes it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bv_evaluate/failure.h"

namespace bv::evaluate {

struct Parameters {
  double learning_rate = 0.5;
  double exploration = 0.1;
  double temperature = 1.0;
  double decay = 0.0;
  double max_update = 1.0;
};

struct RoleActions {
  std::string id;
  std::vector<std::string> actions;
};

struct Configuration {
  std::uint64_t seed = 0;
  std::vector<RoleActions> roles;
  std::vector<std::string> contexts;
  Parameters parameters;
};

// The learning parameters by name, in the order that reports list them.
struct ParameterField {
  std::string_view name;
  double Parameters::*field;
};
inline constexpr std::array<ParameterField, 5> kParameterFields{{
    {"learning_rate", &Parameters::learning_rate},
    {"exploration", &Parameters::exploration},
    {"temperature", &Parameters::temperature},
    {"decay", &Parameters::decay},
    {"max_update", &Parameters::max_update},
}};

// The field of a parameter name, or nothing for a name that is not one.
const ParameterField* find_parameter(std::string_view name);
// "learning_rate, exploration, ..." for messages.
std::string parameter_names();

// The configuration document, compact, keys in byte order.
std::string write_configuration(const Configuration& config);

// Reads a configuration document's text. `where` names it in messages.
Outcome<Configuration> read_configuration(std::string_view text, std::string_view where);

}  // namespace bv::evaluate
