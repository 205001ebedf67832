// Reading a configuration that is a value inside a larger document.
#pragma once

#include <string_view>

#include "bv_evaluate/configuration.h"
#include "json_view.h"

namespace bv::evaluate {

Outcome<Configuration> read_configuration_value(const JsonView& root, std::string_view where);

}  // namespace bv::evaluate
