// The migrate options as a request carries them: one JSON object,
// {"reseed":false}, each member optional. The migrate tool and the decision
// log's migration line read them by this one reader.
#pragma once

#include <string_view>

#include "bv_migrate/migrate.h"

namespace bv::migrate {

// The options object's text into Options; an unknown or repeated member, or
// a value of the wrong type, is an Error.
Result<Options> read_options(std::string_view text);

}  // namespace bv::migrate
