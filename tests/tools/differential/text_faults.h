// Faults of the raw text of a request or a configuration: truncation, bytes
// flipped, deleted or inserted at random places, nesting around the whole
// document, stray escapes and numbers, whitespace and trailing characters,
// bytes that are not UTF-8 and NUL bytes that cut the text short.
#pragma once

#include <string>

#include "rng.h"

namespace bv::differential {

void damage_text(std::string& text, Rng& rng);

// The deepest nesting of arrays and objects in a JSON text (strings skipped).
std::size_t nesting_depth(const std::string& text);

}  // namespace bv::differential
