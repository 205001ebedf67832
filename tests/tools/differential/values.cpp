/*
 * Produces JSON value texts, either picked from fixed pools or assembled from random draws.
 * Results are plain strings meant to be pasted into a larger text, and the string pool entries
 * already carry their quotes and escapes. edge_number and odd_string are the building blocks that
 * odd_value mixes with its own pool, and written_double does the formatting for double_text and
 * for part of edge_number. Apart from the caller's generator no state is kept.
 */
#include "values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace bv::differential {

namespace {

// clang-format off
constexpr const char* kEdgeNumbers[] = {
    "0", "-0", "1", "-1", "0.0", "-0.0", "1.0", "1e0", "1E+0", "1e-0", "2", "100", "101",
    "4294967295", "4294967296", "-4294967296", "9007199254740991", "9007199254740992", "9007199254740993",
    "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
    "184467440737095516150", "1e309", "-1e309", "1e308", "1.7976931348623157e308", "1.7976931348623158e308",
    "1.7976931348623159e308", "5e-324", "2e-324", "3e-324", "1e-400", "2.2250738585072014e-308",
    "2.225073858507201e-308", "0.1", "0.30000000000000004", "1.0000000000000002", "0.9999999999999999",
    "-1.0000000000000002", "-0.9999999999999999", "1e16", "1e+16", "1e15", "123456789012345678901234567890",
    "0.000001", "0.00001", "1e-5", "1e-6", "1e-7", "-1e-7", "1e400", "1e-99999999999999999999",
    "1e99999999999999999999", "-1.5", "0.5", "1.5", "2.0", "1e2", "3.0e0", "0e999", "-0e-0",
    "100000000000000000000.0", "0.0000000000000000000000000000001", "1.00000000000000000000000000001",
    "9007199254740993.0", "4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324"};
// clang-format on

// clang-format off
constexpr const char* kBrokenNumbers[] = {"01", "-", "1.", "+1", ".5", "1e", "1e+", "-01", "00", "1.e3", "0x10",
                                          "Infinity", "NaN", "-Infinity", "1_000", "--1", "1ee2", "1.2.3",
                                          "-.5", "0.", "2e-", "\xef\xbc\x91", "1,5", "- 1"};
// clang-format on

// clang-format off
constexpr const char* kOddStrings[] = {
    "\"\"", "\"a\"", "\"A0\"", "\"a b\"", "\"\xc3\xa9\"", "\"\\u00e9\"", "\"\\ud83d\\ude00\"", "\"\\uD83D\\uDE00\"",
    "\"\\\"\"", "\"\\\\\"", "\"\\u0000\"", "\"a\\u0000b\"", "\"\\u001f\\b\\f\\n\\r\\t\\/\"", "\"x\\u007f\"",
    "\"\x7f\"", "\"\\u001b[0m\"", "\"\\u0041\"", "\"choose\"", "\"inspect\"", "\"\xf0\x9f\x98\x80\"",
    "\"\xef\xbf\xbf\"", "\"\\uffff\"", "\"\\ufeff\"", "\"\xe2\x80\xa8\"", "\"`\"", "\"`x` or `y`\"",
    "\"0123456789012345678901234567890123456789012345678901234567890123\"",
    "\"01234567890123456789012345678901234567890123456789012345678901234\"", "\"-\"", "\"_\"", "\"a.b\"",
    "\"\\ud800\\udc00\"", "\"\\udbff\\udfff\"", "\"{}\"", "\"[1]\"", "\"null\"", "\"true\"", "\"1\""};
// clang-format on

// clang-format off
constexpr const char* kOddValues[] = {"null", "true", "false", "[]", "[1]", "[\"a\"]", "[[]]", "{}", "{\"a\":1}",
                                      "{\"op\":\"inspect\"}", "[null,true]", "{\"\":null}", "[{}]"};
// clang-format on

}  // namespace

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string written_double(Rng& rng, double value) {
  char buffer[64];
  switch (rng.below(4)) {
    case 0: std::snprintf(buffer, sizeof buffer, "%.17g", value); break;
    case 1: std::snprintf(buffer, sizeof buffer, "%.3f", value); break;
    case 2: std::snprintf(buffer, sizeof buffer, "%.6e", value); break;
    default:
      // The shortest text that reads back as the value.
      for (int digits = 1; digits <= 17; ++digits) {
        // Precision grows until strtod returns the same value: 0.1 stops at one digit,
        // 0.30000000000000004 needs all 17. Seventeen significant digits identify every finite
        // double, so the last round leaves a usable text too.
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
        if (std::strtod(buffer, nullptr) == value) break;
      }
  }
  return buffer;
}

// Scales a unit draw onto the range: 0.25 between 2 and 4 gives 2.5, before written_double picks a
// format that may round it.
std::string double_text(Rng& rng, double low, double high) {
  return written_double(rng, low + (high - low) * rng.unit());
}

std::string edge_number(Rng& rng) {
  switch (rng.below(6)) {
    // The random shift spreads the magnitudes. Unshifted 64-bit draws are nearly all huge, whereas
    // a shift by 60 leaves 0 to 15.
    case 0: return std::to_string(rng.next() >> rng.below(64));
    // Setting the lowest bit rules out zero, so -0 comes only from the other cases. The value may
    // lie below the smallest signed 64-bit integer.
    case 1: return "-" + std::to_string((rng.next() >> rng.below(64)) | 1);
    // Exponents from -1075 to 1024 reach from the subnormals up to the largest doubles, which a
    // uniform draw over the values would hardly ever do at the small end.
    case 2: return written_double(rng, std::ldexp(rng.unit() * 2 - 1, static_cast<int>(rng.below(2100)) - 1075));
    case 3: {
      const char* exponents[] = {"e", "E", "e+", "e-", "E-", "E+"};
      // to_string writes no leading zeros, so the integer part stays valid JSON. Exponents up to
      // 399 pass the double range both ways: 7.5e+399 overflows and 7.5e-399 underflows to zero.
      return std::to_string(rng.below(1000)) + "." + std::to_string(rng.below(1000)) + rng.pick(exponents) +
             std::to_string(rng.below(400));
    }
    // Two of the six draws end here, giving the fixed pool twice the weight of each computed form.
    default: return rng.pick(kEdgeNumbers);
  }
}

std::string broken_number(Rng& rng) { return rng.pick(kBrokenNumbers); }

std::string odd_string(Rng& rng) { return rng.pick(kOddStrings); }

// broken_number is left out on purpose of type: the odd part here is the kind of value, not
// malformed number syntax.
std::string odd_value(Rng& rng) {
  switch (rng.below(4)) {
    case 0: return edge_number(rng);
    case 1: return odd_string(rng);
    case 2: return "[" + edge_number(rng) + "," + odd_string(rng) + "]";
    default: return rng.pick(kOddValues);
  }
}

// The inner text may be an empty array or object, which adds a level: depth 2 around [] gives
// [[[]]]. Depth 0 returns the inner text alone.
std::string nested(std::size_t depth, Rng& rng) {
  const char* inner[] = {"0", "\"a\"", "null", "{}", "[]", "1e309"};
  std::string text(depth, '[');
  text += rng.pick(inner);
  text.append(depth, ']');
  return text;
}

// Returns the key without quotes and possibly with escapes in it, ready to be put between quotes
// but not to be escaped again.
std::string odd_key(Rng& rng, const std::string& known_key) {
  switch (rng.below(6)) {
    case 0: {
      std::string upper = known_key;
      // Flips the case bit of the first character, so op becomes Op; this is a case change only
      // for ASCII letters.
      if (!upper.empty()) upper[0] = static_cast<char>(upper[0] ^ 0x20);
      return upper;
    }
    case 1: return known_key + "s";
    // A key of one character becomes the empty key, while an empty one becomes x.
    case 2: return known_key.empty() ? "x" : known_key.substr(0, known_key.size() - 1);
    case 3: {
      // The same key spelt with an escape: the reader must resolve it.
      if (known_key.empty()) return "\\u0000";
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned char>(known_key[0]));
      return buffer + known_key.substr(1);
    }
    case 4: {
      // Holds names such as op and data, so the pick can equal known_key itself and yield a
      // repeated field instead of an unknown one.
      const char* odd[] = {
          "",        "x",       "op",   "extra", "\\\"",  "a\\\\b",  "\\n",   "\xc3\xa9", "\\ud83d\\ude00", "`",
          "\\u0000", "\\u001f", "data", "ok",    "error", "version", "cells", "snapshot", "steps",          "role"};
      return rng.pick(odd);
    }
    default: return known_key + " ";
  }
}

}  // namespace bv::differential
