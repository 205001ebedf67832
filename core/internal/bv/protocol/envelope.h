// The error envelope: {"error":"<message>","ok":false}.
#pragma once

#include <string_view>

#include "bv/json/writer.h"

namespace bv {

// The success envelope around an operation's result: {"data":DATA,"ok":true}.
inline constexpr char kDataOpen[] = "{\"data\":";
inline constexpr char kOkClose[] = ",\"ok\":true}";

OwnedText error_envelope(std::string_view message);
// The same for the message prefix + message, built without joining them
// first. The prefix is the engine's own and is written as it stands.
OwnedText error_envelope(std::string_view prefix, std::string_view message);

}  // namespace bv
