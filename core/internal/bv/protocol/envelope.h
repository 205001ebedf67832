// The error envelope: {"error":"<message>","ok":false}.
#pragma once

#include <string_view>

#include "bv/json/writer.h"

namespace bv {

OwnedText error_envelope(std::string_view message);
// The same for the message prefix + message, built without joining them
// first. The prefix is the engine's own and is written as it stands.
OwnedText error_envelope(std::string_view prefix, std::string_view message);

}  // namespace bv
