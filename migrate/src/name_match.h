// Which old name each new name goes on from: the same name, unless it was
// renamed away, or the old name of a rename onto it. The renames are judged
// against both configurations here.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bv/tools_api.h"
#include "bv_migrate/migrate.h"

namespace bv::migrate {

// New name → old name, for the new names that go on from an old one.
using OldNames = std::map<std::string, std::string, std::less<>>;

struct NameMatch {
  OldNames roles;
  OldNames contexts;
  std::map<std::string, OldNames, std::less<>> actions;  // by the new role's name
  // For the report.
  NameChanges role_changes;
  NameChanges context_changes;
  std::vector<RoleActions> action_changes;  // roles going on, in the new order
};

// Refused, with the rename's text in the message, when a rename's old name
// is not in the old snapshot, its new name is not in the new configuration,
// one old name is renamed twice, or two old names would land on one new name.
// Roles are judged first, then contexts, then actions.
Result<NameMatch> match_names(const Config& old, const Config& fresh, const std::vector<Rename>& renames);

}  // namespace bv::migrate
