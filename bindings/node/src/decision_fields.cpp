/*
 * Matches the text against one fixed envelope from left to right and writes the numbers as it
 * goes. Scan keeps the position and a failure flag; its steps must run in the order of the text,
 * and a failed step keeps the flag down through later ones, so read_decision can check it after
 * several steps. fields[0] turns from -1 to the count only after the closing literal and the NUL
 * have matched, so entries written before a failure mean nothing.
 */
#include "decision_fields.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

namespace bv_node {
namespace {

// The library writes decision ids of at most 2^53 - 2.
constexpr std::uint64_t largest_id = (std::uint64_t{1} << 53) - 1;

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_number_byte(char c) { return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == '-' || c == '+'; }

// A cursor over the text that fails once and stays failed.
struct Scan {
  const char *begin;
  const char *at;
  bool ok = true;

  bool literal(std::string_view part) {
    // strncmp stops at the first difference, the text's NUL included, so a short text is not read
    // past its end. On a mismatch `at` stays where it was.
    if (ok && std::strncmp(at, part.data(), part.size()) == 0) {
      at += part.size();
      return true;
    }
    ok = false;
    return false;
  }

  // A name up to its closing quote, which is left for the next literal.
  void name(double *start, double *end) {
    const char *from = at;
    while (ok && is_name_byte(*at)) ++at;
    ok = ok && at != from && *at == '"';
    *start = static_cast<double>(from - begin);
    *end = static_cast<double>(at - begin);
  }

  void id(double *out) {
    const char *from = at;
    while (*at >= '0' && *at <= '9') ++at;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(from, at, value);
    // Ids above 2^53 - 1 are refused because a double can no longer tell neighbours apart:
    // 9007199254740992 fails here.
    ok = ok && at != from && error == std::errc() && end == at && value <= largest_id;
    *out = static_cast<double>(value);
  }

  // A double in the library's notation; from_chars rounds it correctly, as JSON.parse does.
  void number(double *out) {
    const char *from = at;
    while (is_number_byte(*at)) ++at;
    double value = 0;
    auto [end, error] = std::from_chars(from, at, value);
    // The byte loop is greedy and from_chars judges the form: for "1-2" it stops after the 1, so
    // `end` differs from `at` and the scan fails.
    ok = ok && at != from && error == std::errc() && end == at;
    *out = value;
  }
};

}  // namespace

void read_decision(const char *text, double *fields, std::size_t capacity) {
  Scan scan{text, text};
  fields[0] = -1;
  if (!scan.literal(R"({"data":{"action":")")) return;
  scan.name(&fields[3], &fields[4]);
  if (!scan.ok) return;
  if (scan.literal(R"(","baseline":false,"decision_id":)")) {
    fields[1] = 0;
  } else {
    // Only the literal above can have failed here, and it did not move `at`, so the other spelling
    // is tried from the same place.
    scan.ok = true;
    fields[1] = 1;
    scan.literal(R"(","baseline":true,"decision_id":)");
  }
  scan.id(&fields[2]);
  scan.literal(R"(,"probabilities":[)");
  std::size_t count = 0;
  std::size_t next = decision_head_fields;
  while (scan.ok) {
    // Checked before the entry is written: with capacity 11, two entries fill 5 to 10 and a third
    // returns with fields[0] still -1.
    if (next + fields_per_probability > capacity) return;
    scan.literal(R"({"action":")");
    scan.name(&fields[next], &fields[next + 1]);
    scan.literal(R"(","probability":)");
    scan.number(&fields[next + 2]);
    scan.literal("}");
    if (!scan.ok) return;
    ++count;
    next += fields_per_probability;
    if (*scan.at != ',') break;
    ++scan.at;
  }
  if (scan.literal(R"(]},"ok":true})") && *scan.at == '\0') fields[0] = static_cast<double>(count);
}

}  // namespace bv_node
