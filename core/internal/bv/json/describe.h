// Descriptions of a value found where another was expected, as the
// "invalid type" and "invalid value" messages print them.
#pragma once

#include <string>
#include <string_view>

#include "bv/json/document.h"
#include "bv/json/number.h"

namespace bv {

std::string describe_string(std::string_view text);
// The same appended to a message.
void append_number_description(std::string& out, const Number& number);
// A value of that kind: for a number its bytes, for a string its decoded text.
std::string describe(NodeKind kind, std::string_view bytes);

}  // namespace bv
