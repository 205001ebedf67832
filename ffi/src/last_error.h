// Each thread's last boundary error text.
#pragma once

#include <string_view>

namespace bv::ffi {

// Replaces the calling thread's last error; NUL bytes become the two
// characters backslash and zero.
void record_error(std::string_view message);
// Empties the calling thread's slot, releasing its text.
void clear_last_error();
// The stored text, or null when the slot is empty.
const char* read_last_error();

}  // namespace bv::ffi
