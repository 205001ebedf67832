// Pools of JSON value texts at the edges of the reader's classification:
// integers at the u32/u64/i64 limits, doubles at the limits of finite
// doubles, numbers that are no JSON at all, strings with every kind of
// escape, and values of every JSON type.
#pragma once

#include <cstddef>
#include <string>

#include "rng.h"

namespace bv::differential {

// A well-formed JSON number, often at an edge (integer/double split, -0, 1e309).
std::string edge_number(Rng& rng);
// A text that a JSON reader should refuse as a number (01, 1., .5, +1, NaN).
std::string broken_number(Rng& rng);
// A double in [low, high] written in one of several equivalent forms.
std::string double_text(Rng& rng, double low, double high);
// A double written the way the tests of a host would (shortest round trip, %.17g, or short).
std::string written_double(Rng& rng, double value);
// A JSON string (quotes included) with escapes, surrogates, controls or non-ASCII text.
std::string odd_string(Rng& rng);
// A JSON value of any type: null, booleans, numbers, strings, arrays, objects.
std::string odd_value(Rng& rng);
// Arrays nested `depth` levels deep around a scalar.
std::string nested(std::size_t depth, Rng& rng);
// A key for an unknown or misspelt field of the record whose keys these are.
std::string odd_key(Rng& rng, const std::string& known_key);

std::string quoted(const std::string& text);

}  // namespace bv::differential
