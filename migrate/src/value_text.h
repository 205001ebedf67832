// JSON values written back as compact text, members in the order they were
// read, numbers as the values they were read as.
#pragma once

#include <string>
#include <string_view>

#include "bv/json/value.h"

namespace bv::migrate {

void append_value(std::string& out, const Value& value);
std::string value_text(const Value& value);

// The value of an object's first member named `key`, or nullptr.
const Value* member(const Value& object, std::string_view key);

}  // namespace bv::migrate
