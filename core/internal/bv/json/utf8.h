// The one check of a text's encoding: the C boundary refuses a host's text
// that fails it, and the tools refuse theirs as the boundary would.
#pragma once

#include <string_view>

namespace bv {

// True when the bytes are well-formed UTF-8: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF, no stray or missing continuation bytes.
bool is_valid_utf8(std::string_view bytes);

}  // namespace bv
