// The checking helpers through which engine operations fail with fixed messages.
#pragma once

#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "bv/error.h"

namespace bv {

// Success when the condition holds, otherwise an Error with exactly the message.
inline Status require(bool condition, std::string_view message) {
  if (condition) [[likely]] return {};
  return Error{std::string(message)};
}

// The failure of `bounded`: "{name} must be finite and in [{min},{max}]".
Error out_of_bounds(std::string_view name, double min, double max);

// Success when value is finite and min <= value <= max, otherwise
// "{name} must be finite and in [{min},{max}]".
inline Status bounded(std::string_view name, double value, double min, double max) {
  // NaN fails both comparisons; infinities are refused even with infinite bounds.
  if (std::isfinite(value) && min <= value && value <= max) [[likely]] return {};
  return out_of_bounds(name, min, max);
}

// True when the text is 1 to 64 bytes of ASCII letters, digits, '_' or '-'.
bool is_identifier(std::string_view text);

// Every text is an identifier and none repeats; the first failing text decides.
Status unique_identifiers(std::span<const std::string_view> list, std::string_view kind);

// A bound as `bounded` prints it: plain decimal, shortest round-trip digits,
// no exponent, no fraction for whole numbers ("0", "0.01", "-1").
std::string format_bound(double value);

}  // namespace bv
