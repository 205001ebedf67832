// Response texts handed out to the host.
#pragma once

#include <string>
#include <string_view>

namespace bv::ffi {

// The error envelope for a message.
std::string error_json(std::string_view message);

// A new NUL-terminated copy owned by the host (released by bv_string_free),
// or the fixed fallback text when the response holds a NUL byte.
char* owned_string(std::string_view response);

// Ends the process: memory is exhausted.
[[noreturn]] void out_of_memory();

}  // namespace bv::ffi
