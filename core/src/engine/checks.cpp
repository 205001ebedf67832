#include "bv/engine/checks.h"

#include "bv/engine/identifier_index.h"

#include <charconv>
#include <cmath>
#include <string>

namespace bv {

Status require(bool condition, std::string_view message) {
  if (condition) return {};
  return Error{std::string(message)};
}

Status bounded(std::string_view name, double value, double min, double max) {
  // NaN fails both comparisons; infinities are refused even with infinite bounds.
  if (std::isfinite(value) && min <= value && value <= max) return {};
  std::string message(name);
  message += " must be finite and in [";
  message += format_bound(min);
  message += ',';
  message += format_bound(max);
  message += ']';
  return Error{std::move(message)};
}

bool is_identifier(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '_' && c != '-') return false;
  }
  return true;
}

Status unique_identifiers(std::span<const std::string_view> list, std::string_view kind) {
  // Every caller's list is short (at most 64 entries once its length is
  // checked); an in-place hash index finds repeats without allocating.
  IdentifierIndex seen;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!is_identifier(list[i])) {
      std::string message(kind);
      message += " identifiers must contain 1..64 ASCII letters, digits, '_' or '-'";
      return Error{std::move(message)};
    }
    if (!seen.insert(list, i)) {
      std::string message = "duplicate ";
      message += kind;
      message += " identifier";
      return Error{std::move(message)};
    }
  }
  return {};
}

std::string format_bound(double value) {
  // Fixed notation without a precision gives the shortest round-trip digits and
  // never an exponent; the widest finite double needs a little over 320 characters.
  char buffer[512];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, written.ptr);
}

}  // namespace bv
