// Configurations in the shape hosts write them: one object with the eight
// fields, roles as objects, identifiers without escapes, numbers without
// exponents. Such a text is read in one pass; any other, a faulty one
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
  if (in.take(']')) return true;
  std::string_view name;
  if (!in.string(name)) return false;
  out.emplace_back(name);
  for (;;) {
    if (in.literal(",\"")) {
      if (!in.string_rest(name)) return false;
      out.emplace_back(name);
      continue;
    }
    const char delimiter = in.next();
    if (delimiter == ']') return true;
    if (delimiter != ',' || !in.string(name)) return false;
    out.emplace_back(name);
  }
}

bool read_role(UsualReader& in, Role& role) {
  return read_members(in, 3, [&](char letter) -> unsigned {
    std::string_view id;
    switch (letter) {
      case 'i':
        if (!in.key("\"id\"") || !in.string(id)) return 0;
        role.id.assign(id);
        return 1;
      case 'a': return in.key("\"actions\"") && in.take('[') && read_identifiers(in, role.actions) ? 2 : 0;
      default: return 0;
    }
  });
}

// The roles, after the list's opening bracket.
bool read_roles(UsualReader& in, std::vector<Role>& roles) {
  roles.reserve(kFirstRoleRoom);
  if (in.take(']')) return true;
  for (;;) {
    if (!in.take('{') || !read_role(in, roles.emplace_back())) return false;
    const char delimiter = in.next();
    if (delimiter == ']') return true;
    if (delimiter != ',') return false;
  }
}

}  // namespace

bool read_usual_config(std::string_view text, Config& config) {
  UsualReader in(text);
  return read_usual_config(in, config) && in.finish();
}

bool read_usual_config(usual::Reader& in, Config& config) {
  if (!in.take('{')) return false;
  return read_members(in, 0xFF, [&](char letter) -> unsigned {
    switch (letter) {
      case 's': return in.key("\"seed\"") && in.unsigned_integer(config.seed) ? 1 : 0;
      case 'r': return in.key("\"roles\"") && in.take('[') && read_roles(in, config.roles) ? 2 : 0;
      case 'c': return in.key("\"contexts\"") && in.take('[') && read_identifiers(in, config.contexts) ? 4 : 0;
      case 'l': return in.key("\"learning_rate\"") && in.real(config.learning_rate) ? 8 : 0;
      case 'e': return in.key("\"exploration\"") && in.real(config.exploration) ? 16 : 0;
      case 't': return in.key("\"temperature\"") && in.real(config.temperature) ? 32 : 0;
      case 'd': return in.key("\"decay\"") && in.real(config.decay) ? 64 : 0;
      case 'm': return in.key("\"max_update\"") && in.real(config.max_update) ? 128 : 0;
      default: return 0;
    }
  });
}

}  // namespace bv
