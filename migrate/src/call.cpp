// The migrate tool behind libbv_tools: a request document in, a response
// envelope out.
//
// Request: {"snapshot":"<snapshot text>","config":"<configuration text>",
// "reseed":false}, "reseed" optional. Both texts travel as JSON strings so
// that their bytes arrive unchanged.
// Answer: {"data":{"report":{...},"snapshot":"<new snapshot text>"},"ok":true}
// or {"error":"...","ok":false}.

#include "bv_migrate/call.h"

#include <array>

#include "bv/json/describe.h"
#include "bv/json/value.h"
#include "bv/json/writer.h"
#include "bv_migrate/migrate.h"

namespace bv::migrate {
namespace {

struct Request {
  std::string snapshot;
  std::string config;
  bool reseed = false;
};

// The request's keys in declaration order; only "reseed" may be left out.
constexpr std::array<std::string_view, 3> kKeys = {"snapshot", "config", "reseed"};

Error invalid(const std::string& message) { return Error{"invalid migrate request: " + message}; }

Error wrong_type(const Value& value, std::string_view expected) {
  return invalid("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

Result<Request> read_request(std::string_view text) {
  Result<Value> read = read_json_value(text);
  if (!read.ok()) return invalid(read.error().message);
  const Value& document = read.value();
  if (document.kind != Value::Kind::object) return wrong_type(document, "an object");
  Request request;
  std::array<bool, kKeys.size()> seen{};
  for (std::size_t i = 0; i < document.keys.size(); ++i) {
    const std::string& key = document.keys[i];
    const Value& value = document.items[i];
    std::size_t k = 0;
    while (k < kKeys.size() && kKeys[k] != key) ++k;
    if (k == kKeys.size())
      return invalid("unknown field `" + key + "`, expected one of `snapshot`, `config`, `reseed`");
    if (seen[k]) return invalid("duplicate field `" + key + "`");
    seen[k] = true;
    if (k == 2) {
      if (value.kind != Value::Kind::boolean) return wrong_type(value, "a boolean");
      request.reseed = value.boolean;
      continue;
    }
    if (value.kind != Value::Kind::string) return wrong_type(value, "a string");
    (k == 0 ? request.snapshot : request.config) = value.text;
  }
  for (std::size_t k = 0; k < 2; ++k)
    if (!seen[k]) return invalid("missing field `" + std::string(kKeys[k]) + "`");
  return request;
}

std::string error_envelope(std::string_view message) {
  std::string out = R"({"error":)";
  append_json_string(out, message);
  out += R"(,"ok":false})";
  return out;
}

}  // namespace

std::string call(std::string_view request_text) {
  Result<Request> request = read_request(request_text);
  if (!request.ok()) return error_envelope(request.error().message);
  Result<Migration> migration =
      migrate(request.value().snapshot, request.value().config, Options{request.value().reseed});
  if (!migration.ok()) return error_envelope(migration.error().message);
  std::string out = R"({"data":{"report":)";
  out += report_json(migration.value().report);
  out += R"(,"snapshot":)";
  append_json_string(out, migration.value().snapshot);
  out += R"(},"ok":true})";
  return out;
}

}  // namespace bv::migrate
