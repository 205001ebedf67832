#include "changes.h"

#include <algorithm>

#include "bv/json/writer.h"

namespace bv::migrate {
namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> role_ids(const ConfigRecord& config) {
  std::vector<std::string> ids;
  for (const RoleRecord& role : config.roles) ids.push_back(role.id);
  return ids;
}

const RoleRecord* find_role(const ConfigRecord& config, const std::string& id) {
  for (const RoleRecord& role : config.roles)
    if (role.id == id) return &role;
  return nullptr;
}

}  // namespace

NameChanges name_changes(const std::vector<std::string>& old_names, const std::vector<std::string>& new_names) {
  NameChanges out;
  for (const std::string& name : new_names) (contains(old_names, name) ? out.kept : out.added).push_back(name);
  for (const std::string& name : old_names)
    if (!contains(new_names, name)) out.dropped.push_back(name);
  return out;
}

NameChanges role_changes(const ConfigRecord& old, const ConfigRecord& fresh) {
  return name_changes(role_ids(old), role_ids(fresh));
}

std::vector<RoleActions> action_changes(const ConfigRecord& old, const ConfigRecord& fresh) {
  std::vector<RoleActions> out;
  for (const RoleRecord& role : fresh.roles) {
    if (const RoleRecord* before = find_role(old, role.id))
      out.push_back(RoleActions{role.id, name_changes(before->actions, role.actions)});
  }
  return out;
}

std::vector<ParameterChange> parameter_changes(const ConfigRecord& old, const ConfigRecord& fresh) {
  std::vector<ParameterChange> out;
  if (old.seed != fresh.seed) out.push_back(ParameterChange{"seed", std::to_string(old.seed), std::to_string(fresh.seed)});
  for (std::size_t i = 0; i < kParameterNames.size(); ++i) {
    // Compared as numbers: -0.0 is 0.0, and the written digits do not matter.
    if (old.parameters[i] != fresh.parameters[i])
      out.push_back(ParameterChange{std::string(kParameterNames[i]), format_double(old.parameters[i]),
                                    format_double(fresh.parameters[i])});
  }
  return out;
}

}  // namespace bv::migrate
