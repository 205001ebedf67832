// Response texts handed out to the host.
#pragma once

#include <string_view>

#include "bv/json/writer.h"

namespace bv::ffi {

// The error envelope for a message.
OwnedText error_json(std::string_view message);

// Hands the response's own block to the host (released by bv_string_free),
// or a copy of the fixed fallback text when the response holds a NUL byte.
char* owned_string(OwnedText response);

// Ends the process: memory is exhausted.
[[noreturn]] void out_of_memory();

}  // namespace bv::ffi
