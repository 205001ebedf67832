// The error envelope: {"error":"<message>","ok":false}.
#pragma once

#include <string>
#include <string_view>

namespace bv {

std::string error_envelope(std::string_view message);
// The same for the message prefix + message, built without joining them first.
std::string error_envelope(std::string_view prefix, std::string_view message);

}  // namespace bv
