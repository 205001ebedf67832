#include "bv/engine/checks.h"

#include "bv/engine/identifier_index.h"
#include "bv/engine/limits.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace bv {

Error out_of_bounds(std::string_view name, double min, double max) {
  std::string message(name);
  message += " must be finite and in [";
  message += format_bound(min);
  message += ',';
  message += format_bound(max);
  message += ']';
  return Error{std::move(message)};
}

namespace {

// The bytes an identifier may hold.
constexpr std::array<bool, 256> kIdentifierBytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  }
  return table;
}();

Error malformed_identifier(std::string_view kind) {
  std::string message(kind);
  message += kIdentifierRule;
  return Error{std::move(message)};
}

Error repeated_identifier(std::string_view kind) {
  std::string message = "duplicate ";
  message += kind;
  message += " identifier";
  return Error{std::move(message)};
}

}  // namespace

bool is_identifier(std::string_view text) {
  if (text.empty() || text.size() > kMaxIdentifierBytes) return false;
  bool ok = true;
  for (char c : text) ok &= kIdentifierBytes[static_cast<unsigned char>(c)];
  return ok;
}

Status unique_identifiers(std::span<const std::string_view> list, std::string_view kind) {
  // Every caller's list is short (at most 64 entries once its length is
  // checked). Texts are compared only when their hashes agree: a few entries
  // compare their hashes with the earlier ones' directly, more go through an
  // in-place hash index. Neither allocates.
  constexpr std::size_t kCompared = 16;
  if (list.size() <= kCompared) {
    std::array<std::uint64_t, kCompared> hashes;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!is_identifier(list[i])) return malformed_identifier(kind);
      const std::uint64_t hash = identifier_hash(list[i]);
      for (std::size_t j = 0; j < i; ++j) {
        if (hashes[j] == hash && list[j] == list[i]) return repeated_identifier(kind);
      }
      hashes[i] = hash;
    }
    return {};
  }
  IdentifierIndex seen;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!is_identifier(list[i])) return malformed_identifier(kind);
    if (!seen.insert(list, i)) return repeated_identifier(kind);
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
