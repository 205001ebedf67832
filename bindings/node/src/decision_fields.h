// Reads the library's answer to a choose request, in its one fixed shape,
// into numbers that JavaScript reads from a shared Float64Array without
// parsing text:
//
//   [0] the number n of probabilities, or -1 when the text is not that shape
//       (an error envelope, or anything else: JavaScript then uses JSON.parse)
//   [1] 1 for a baseline decision, else 0
//   [2] the decision id
//   [3], [4] where the chosen action's name starts and ends in the text
//   then for each probability: its action name's start and end, and its value
//
// Names are identifiers (ASCII letters, digits, "_" and "-"), so byte offsets
// are also offsets in the JavaScript string.
#pragma once

#include <cstddef>

namespace bv_node {

constexpr std::size_t decision_head_fields = 5;
constexpr std::size_t fields_per_probability = 3;

// Fills `fields` (room for `capacity` numbers) from the NUL-terminated `text`.
// A decision with more probabilities than fit is reported as not the shape.
void read_decision(const char *text, double *fields, std::size_t capacity);

}  // namespace bv_node
