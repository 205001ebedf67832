#include "changes.h"

#include <algorithm>

namespace bv::migrate {
namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> role_ids(const Config& config) {
  std::vector<std::string> ids;
  for (const Role& role : config.roles) ids.push_back(role.id);
  return ids;
}

const Role* find_role(const Config& config, const std::string& id) {
  for (const Role& role : config.roles)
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

NameChanges role_changes(const Config& old, const Config& fresh) { return name_changes(role_ids(old), role_ids(fresh)); }

std::vector<RoleActions> action_changes(const Config& old, const Config& fresh) {
  std::vector<RoleActions> out;
  for (const Role& role : fresh.roles) {
    if (const Role* before = find_role(old, role.id))
      out.push_back(RoleActions{role.id, name_changes(before->actions, role.actions)});
  }
  return out;
}

std::vector<ParameterChange> parameter_changes(const Config& old, const Config& fresh) {
  std::vector<ParameterChange> out;
  if (old.seed != fresh.seed) out.push_back(ParameterChange{"seed", std::to_string(old.seed), std::to_string(fresh.seed)});
  for (const ParameterField& parameter : kParameterFields) {
    // Compared as numbers: -0.0 is 0.0, and the written digits do not matter.
    const double before = old.*parameter.member;
    const double after = fresh.*parameter.member;
    if (before != after)
      out.push_back(ParameterChange{std::string(parameter.name), format_double(before), format_double(after)});
  }
  return out;
}

}  // namespace bv::migrate
