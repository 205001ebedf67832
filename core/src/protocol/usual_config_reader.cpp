// Configurations in the shape hosts write them: one object with the eight
// fields, roles as objects, identifiers without escapes, numbers not near a
// double's range. Such a text is read in one pass; any other, a faulty one
// included, is left to the reader that places faults by line and column.
#include <string>
#include <string_view>
#include <vector>

#include "bv/protocol/config_reader.h"
#include "bv/protocol/usual_reader.h"

namespace bv {
namespace {

using UsualReader = usual::Reader;

// A list of identifiers, after its opening bracket.
bool read_identifiers(UsualReader& in, std::vector<std::string>& out) {
  out.reserve(kFirstIdentifierRoom);
  return usual::read_elements(in, [&] {
    std::string_view name;
    if (!in.string(name)) return false;
    out.emplace_back(name);
    return true;
  });
}

bool read_role(UsualReader& in, Role& role) {
  const auto key = [&](char letter) { return usual::table_key<kRoleFields>(in, letter); };
  const auto value = [&](unsigned field) -> bool {
    std::string_view id;
    if (field == 2) return in.take('[') && read_identifiers(in, role.actions);
    if (!in.string(id)) return false;
    role.id.assign(id);
    return true;
  };
  return usual::read_members(in, 3, key, value);
}

// The roles, after the list's opening bracket.
bool read_roles(UsualReader& in, std::vector<Role>& roles) {
  roles.reserve(kFirstRoleRoom);
  return usual::read_elements(in, [&] { return in.take('{') && read_role(in, roles.emplace_back()); });
}

}  // namespace

bool read_usual_config(std::string_view text, Config& config) {
  UsualReader in(text);
  return read_usual_config(in, config) && in.finish();
}

bool read_usual_config(usual::Reader& in, Config& config) {
  if (!in.take('{')) return false;
  const auto key = [&](char letter) { return usual::table_key<kConfigFields>(in, letter); };
  const auto value = [&](unsigned field) -> bool {
    switch (field) {
      case 1: return in.unsigned_integer(config.seed);
      case 2: return in.take('[') && read_roles(in, config.roles);
      case 4: return in.take('[') && read_identifiers(in, config.contexts);
      case 8: return in.real(config.learning_rate);
      case 16: return in.real(config.exploration);
      case 32: return in.real(config.temperature);
      case 64: return in.real(config.decay);
      default: return in.real(config.max_update);
    }
  };
  return usual::read_members(in, 0xFF, key, value);
}

}  // namespace bv
