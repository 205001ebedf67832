// Properties shared by the fuzz targets. A violated property prints what it
// saw and aborts, so that libFuzzer keeps the input as a crash.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "bv/json/reader.h"
#include "bv/json/value.h"
#include "bv/json/writer.h"

namespace bv::fuzz {

[[noreturn]] inline void violated(const char* property, std::string_view detail, const char* file,
                                  int line) {
  constexpr std::size_t kShown = 4000;
  std::fprintf(stderr, "%s:%d: property violated: %s\n", file, line, property);
  if (!detail.empty()) {
    std::fprintf(stderr, "  seen (%zu bytes): %.*s%s\n", detail.size(),
                 static_cast<int>(detail.size() < kShown ? detail.size() : kShown), detail.data(),
                 detail.size() > kShown ? " ..." : "");
  }
  std::abort();
}

}  // namespace bv::fuzz

// Aborts with the property's text and `detail` (something printable) when it does not hold.
#define BV_CHECK(property, detail)                                                  \
  do {                                                                              \
    if (!(property)) ::bv::fuzz::violated(#property, (detail), __FILE__, __LINE__); \
  } while (false)

namespace bv::fuzz {

// Checks UTF-8 by decoding: shortest form only, no surrogates, at most U+10FFFF.
inline bool valid_utf8(std::string_view bytes) {
  static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (bytes.size() - i - 1 < extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// The text a NUL-terminated copy of `bytes` stands for at the C interface.
inline std::string_view up_to_nul(std::string_view bytes) {
  const std::size_t nul = bytes.find('\0');
  return nul == std::string_view::npos ? bytes : bytes.substr(0, nul);
}

// Deepest nesting of arrays and objects, the value itself counting as one.
inline int depth_of(const Value& value) {
  if (value.kind != Value::Kind::array && value.kind != Value::Kind::object) return 0;
  int deepest = 0;
  for (const Value& item : value.items) {
    const int d = depth_of(item);
    if (d > deepest) deepest = d;
  }
  return deepest + 1;
}

inline bool keys_ascending(const Value& value) {
  for (std::size_t k = 1; k < value.keys.size(); ++k) {
    if (!(value.keys[k - 1] < value.keys[k])) return false;
  }
  for (const Value& item : value.items) {
    if (!keys_ascending(item)) return false;
  }
  return true;
}

// The member of an object with that key, or null.
inline const Value* member(const Value& object, std::string_view key) {
  if (object.kind != Value::Kind::object) return nullptr;
  for (std::size_t k = 0; k < object.keys.size(); ++k) {
    if (object.keys[k] == key) return &object.items[k];
  }
  return nullptr;
}
inline Value* member(Value& object, std::string_view key) {
  return const_cast<Value*>(member(static_cast<const Value&>(object), key));
}

// True when the object's keys are exactly these, in this order.
template <std::size_t N>
bool has_keys(const Value& object, const std::string_view (&keys)[N]) {
  if (object.kind != Value::Kind::object || object.keys.size() != N) return false;
  for (std::size_t k = 0; k < N; ++k) {
    if (object.keys[k] != keys[k]) return false;
  }
  return true;
}

inline constexpr std::string_view kInspectionKeys[] = {"cells", "encounter", "pending", "queued", "version"};
inline constexpr std::string_view kSnapshotKeys[] = {"cells", "config", "encounter", "next_decision_id",
                                                     "rng_state", "version"};
inline constexpr std::string_view kDecisionKeys[] = {"action", "baseline", "decision_id", "probabilities"};
inline constexpr std::string_view kInspectedCellKeys[] = {"action", "context", "probability", "role",
                                                          "samples", "score"};

inline double number_of(const Value& value) {
  switch (value.kind) {
    case Value::Kind::unsigned_integer: return static_cast<double>(value.unsigned_integer);
    case Value::Kind::signed_integer: return static_cast<double>(value.signed_integer);
    case Value::Kind::real: return value.real;
    default: return std::nan("");
  }
}

// The error envelope of a message that needs no escapes.
inline std::string error_envelope_text(std::string_view message) {
  return "{\"error\":\"" + std::string(message) + "\",\"ok\":false}";
}

// One response, read back and checked as an envelope. Copies share the value.
struct Envelope {
  std::shared_ptr<const Value> root;
  bool ok = false;
  // The "data" member's text (success) or the message (failure).
  std::string data_text;
  std::string error;
  const Value& data() const { return root->items[0]; }
};

// Every response is exactly {"data":{...},"ok":true} or {"error":"...","ok":false},
// compact, with every object's keys in ascending byte order and every number
// in its shortest form: writing the value read back gives the same bytes.
inline Envelope read_envelope(std::string_view response) {
  BV_CHECK(valid_utf8(response), response);
  Result<Value> read = read_json_value(response);
  BV_CHECK(read.ok(), response);
  Envelope envelope;
  envelope.root = std::make_shared<const Value>(std::move(read).value());
  const Value& root = *envelope.root;
  BV_CHECK(root.kind == Value::Kind::object && root.keys.size() == 2 && root.keys[1] == "ok" &&
               root.items[1].kind == Value::Kind::boolean,
           response);
  envelope.ok = root.items[1].boolean;
  if (envelope.ok) {
    BV_CHECK(root.keys[0] == "data" && root.items[0].kind == Value::Kind::object, response);
    constexpr std::string_view kHead = "{\"data\":";
    constexpr std::string_view kTail = ",\"ok\":true}";
    envelope.data_text = std::string(response.substr(kHead.size(), response.size() - kHead.size() - kTail.size()));
  } else {
    BV_CHECK(root.keys[0] == "error" && root.items[0].kind == Value::Kind::string, response);
    envelope.error = root.items[0].text;
  }
  BV_CHECK(keys_ascending(root), response);
  BV_CHECK(json_text(root) == response, response);
  return envelope;
}

// An inspection document: its cells well formed and, per (role, context)
// pair, probabilities that add up to 1 within 1e-12.
inline void check_inspection(const Value& inspection, std::string_view text) {
  BV_CHECK(has_keys(inspection, kInspectionKeys), text);
  const Value& cells = inspection.items[0];
  BV_CHECK(cells.kind == Value::Kind::array && !cells.items.empty(), text);
  std::size_t k = 0;
  while (k < cells.items.size()) {
    const Value& first = cells.items[k];
    BV_CHECK(has_keys(first, kInspectedCellKeys), text);
    const std::string& role = first.items[3].text;
    const std::string& context = first.items[1].text;
    double sum = 0.0;
    for (; k < cells.items.size(); ++k) {
      const Value& cell = cells.items[k];
      BV_CHECK(has_keys(cell, kInspectedCellKeys), text);
      if (cell.items[3].text != role || cell.items[1].text != context) break;
      const double p = number_of(cell.items[2]);
      const double score = number_of(cell.items[5]);
      BV_CHECK(std::isfinite(p) && p >= 0.0 && p <= 1.0, text);
      BV_CHECK(std::isfinite(score) && score >= -1.0 && score <= 1.0, text);
      BV_CHECK(cell.items[4].kind == Value::Kind::unsigned_integer, text);
      sum += p;
    }
    BV_CHECK(std::fabs(sum - 1.0) <= 1e-12, text);
  }
  for (std::size_t m = 1; m < 5; ++m) BV_CHECK(inspection.items[m].kind == Value::Kind::unsigned_integer, text);
  BV_CHECK(inspection.items[4].unsigned_integer == 1, text);
}

}  // namespace bv::fuzz
