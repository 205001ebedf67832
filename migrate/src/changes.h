// What differs between the old and the new configuration, for the report.
#pragma once

#include <string>
#include <vector>

#include "bv/tools_api.h"
#include "bv_migrate/migrate.h"

namespace bv::migrate {

NameChanges name_changes(const std::vector<std::string>& old_names, const std::vector<std::string>& new_names);

// The actions of every role in both configurations, in the new order.
std::vector<RoleActions> action_changes(const Config& old, const Config& fresh);

NameChanges role_changes(const Config& old, const Config& fresh);

// The seed first, then the learning parameters in declaration order.
std::vector<ParameterChange> parameter_changes(const Config& old, const Config& fresh);

}  // namespace bv::migrate
