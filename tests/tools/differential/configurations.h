// Configurations: valid ones of every shape and written form, and faulty
// ones for each rule the reader and the validation enforce.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "records.h"
#include "rng.h"

namespace bv::differential {

struct RoleShape {
  std::string id;
  std::vector<std::string> actions;
};

// What a configuration describes, every value as the text it is written with.
struct Shape {
  std::string seed;
  std::vector<RoleShape> roles;
  std::vector<std::string> contexts;
  // learning_rate, exploration, temperature, decay, max_update
  std::array<std::string, 5> parameters;
};

// A valid configuration: mostly small, sometimes at the limits (4096 cells,
// 64-byte identifiers, parameters at their bounds).
Shape valid_shape(Rng& rng);

// The configuration record; roles in their object or array form.
Record config_record(const Shape& shape, Rng& rng);
// The configuration text in one of its valid written forms.
std::string config_text(const Shape& shape, Rng& rng);
// A configuration that breaks one rule of the reader, of the validation or of the text.
std::string faulty_config_text(const Shape& shape, Rng& rng);
// The configuration written differently, or changed in one place (a snapshot's
// copy that must match the engine's, or must not).
std::string config_variant_text(const Shape& shape, Rng& rng);

// An identifier that the configuration does not use, or breaks the identifier rule.
std::string stranger_identifier(Rng& rng);

}  // namespace bv::differential
