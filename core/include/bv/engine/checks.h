// The checking helpers through which engine operations fail with fixed messages.
#pragma once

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

// Success when value is finite and min <= value <= max, otherwise
// "{name} must be finite and in [{min},{max}]".
Status bounded(std::string_view name, double value, double min, double max);

// True when the text is 1 to 64 bytes of ASCII letters, digits, '_' or '-'.
bool is_identifier(std::string_view text);

// Every text is an identifier and none repeats; the first failing text decides.
Status unique_identifiers(std::span<const std::string_view> list, std::string_view kind);

// A bound as `bounded` prints it: plain decimal, shortest round-trip digits,
// no exponent, no fraction for whole numbers ("0", "0.01", "-1").
std::string format_bound(double value);

}  // namespace bv
