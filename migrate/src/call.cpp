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
enum Key : std::size_t { kSnapshotKey, kConfigKey, kReseedKey, kKeyCount };
constexpr std::array<std::string_view, kKeyCount> kKeys = {"snapshot", "config", "reseed"};

// "`snapshot`, `config`, `reseed`"
std::string key_list() {
  std::string out;
  for (std::string_view key : kKeys) out += (out.empty() ? "`" : ", `") + std::string(key) + '`';
  return out;
}

Error invalid(const std::string& message) { return Error{"invalid migrate request: " + message}; }

Error wrong_type(const Value& value, std::string_view expected) {
  return invalid("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

Status read_member(Request& request, Key key, const Value& value) {
  if (key == kReseedKey) {
    if (value.kind != Value::Kind::boolean) return wrong_type(value, "a boolean");
    request.reseed = value.boolean;
    return {};
  }
  if (value.kind != Value::Kind::string) return wrong_type(value, "a string");
  (key == kSnapshotKey ? request.snapshot : request.config) = value.text;
  return {};
}

Result<Request> read_request(std::string_view text) {
  Result<Value> read = read_json_value(text);
  if (!read.ok()) return invalid(read.error().message);
  const Value& document = read.value();
  if (document.kind != Value::Kind::object) return wrong_type(document, "an object");
  Request request;
  std::array<bool, kKeyCount> seen{};
  for (std::size_t i = 0; i < document.keys.size(); ++i) {
    const std::string& name = document.keys[i];
    std::size_t key = 0;
    while (key < kKeyCount && kKeys[key] != name) ++key;
    if (key == kKeyCount)
      return invalid("unknown field `" + name + "`, expected one of " + key_list());
    if (seen[key]) return invalid("duplicate field `" + name + "`");
    seen[key] = true;
    BV_TRY(read_member(request, static_cast<Key>(key), document.items[i]));
  }
  for (Key required : {kSnapshotKey, kConfigKey})
    if (!seen[required]) return invalid("missing field `" + std::string(kKeys[required]) + "`");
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
