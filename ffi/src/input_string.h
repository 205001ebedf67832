// Checks a string handed in by the host.
#pragma once

#include <string_view>

#include "bv/error.h"
#include "bv/json/utf8.h"

namespace bv::ffi {

using bv::is_valid_utf8;

// The text up to the first NUL, borrowed in place, or the failure message.
Result<std::string_view> input_string(const char* pointer);

// The same without building a result: the failure message, or null with
// `text` set.
const char* input_fault(const char* pointer, std::string_view& text);

}  // namespace bv::ffi
