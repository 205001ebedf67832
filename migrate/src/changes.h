// What differs between the old and the new configuration, for the report.
#pragma once

#include <vector>

#include "bv/tools_api.h"
#include "bv_migrate/migrate.h"

namespace bv::migrate {

// The seed first, then the learning parameters in declaration order.
std::vector<ParameterChange> parameter_changes(const Config& old, const Config& fresh);

}  // namespace bv::migrate
