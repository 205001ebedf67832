// Looking into a JSON value read as a tree: one member of an object.
#pragma once

#include <string_view>

#include "bv/json/value.h"

namespace bv::migrate {

// The value of an object's first member named `key`, or nullptr.
const Value* member(const Value& object, std::string_view key);

}  // namespace bv::migrate
