#include "old_snapshot.h"

#include <stdexcept>
#include <string>

#include "bv/json/value.h"
#include "engine_handle.h"
#include "object_member.h"

namespace bv::migrate {
namespace {

// The only snapshot version there is.
constexpr std::uint64_t kKnownVersion = 1;

// An engine that restores nothing: a snapshot's configuration that makes no
// engine of its own is handed to this one, whose restore then names the
// configuration's fault as a restore does.
constexpr std::string_view kStandInConfig =
    R"({"seed":0,"roles":[{"id":"r","actions":["a"]}],"contexts":["c"],)"
    R"("learning_rate":1,"exploration":0,"temperature":1,"decay":0,"max_update":1})";

// The restore's answer when a valid configuration is not the engine's own.
constexpr std::string_view kMismatch = "snapshot configuration does not match engine";

// The request prefix of the engine's reading messages: the request is ours,
// the fault is the snapshot's.
constexpr std::string_view kRequestPrefix = "invalid request: ";

struct Header {
  const Value* version = nullptr;
  const Value* config = nullptr;
};

// The version and the configuration, from the object form or from the array
// form (values in the order version, config, ...).
Header header_of(const Value& snapshot) {
  if (snapshot.kind == Value::Kind::object) return Header{member(snapshot, "version"), member(snapshot, "config")};
  if (snapshot.kind == Value::Kind::array && snapshot.items.size() >= 2)
    return Header{&snapshot.items[0], &snapshot.items[1]};
  return {};
}

std::string restore_request(std::string_view snapshot) {
  std::string request = R"({"op":"restore","snapshot":)";
  request += snapshot;
  request += '}';
  return request;
}

Error refused(std::string message) {
  if (message.starts_with(kRequestPrefix)) message.erase(0, kRequestPrefix.size());
  return Error{"the snapshot fails restore validation: " + message};
}

// The engine that validates the snapshot: one of its own configuration.
Result<EngineHandle> validating_engine(const Value& config, const std::string& request) {
  Result<EngineHandle> own = EngineHandle::create(json_text(config));
  if (own.ok()) return own;
  // Let a restore word the configuration's fault; the creation's message
  // stands should the restore find none.
  Result<EngineHandle> stand_in = EngineHandle::create(kStandInConfig);
  if (!stand_in.ok()) throw std::logic_error("the stand-in configuration is refused: " + stand_in.error().message);
  Result<std::string> restored = stand_in.value().request(request);
  if (restored.ok() || restored.error().message == kMismatch) return refused(own.error().message);
  return refused(restored.error().message);
}

}  // namespace

Result<SnapshotRecord> read_old_snapshot(std::string_view text) {
  Result<Value> read = read_json_value(text);
  if (!read.ok()) return Error{"the snapshot is not JSON: " + read.error().message};
  const Header header = header_of(read.value());
  if (header.version == nullptr || header.config == nullptr)
    return Error{"the text is not a snapshot: a snapshot is an object with \"version\", \"config\", \"encounter\", "
                 "\"next_decision_id\", \"rng_state\" and \"cells\""};
  if (header.version->kind == Value::Kind::unsigned_integer && header.version->unsigned_integer != kKnownVersion)
    return Error{"unknown snapshot version " + std::to_string(header.version->unsigned_integer) +
                 ", expected version " + std::to_string(kKnownVersion)};

  // Compact, so that blanks around the values do not count against the
  // engine's request size limit; the values themselves read back the same.
  const std::string request = restore_request(json_text(read.value()));
  Result<EngineHandle> engine = validating_engine(*header.config, request);
  if (!engine.ok()) return std::move(engine).error();
  Result<std::string> restored = engine.value().request(request);
  if (!restored.ok()) return refused(std::move(restored).error().message);
  Result<std::string> snapshot = engine.value().request(R"({"op":"snapshot"})");
  if (!snapshot.ok()) throw std::logic_error("a restored engine refused its snapshot: " + snapshot.error().message);
  return read_engine_snapshot(snapshot.value());
}

}  // namespace bv::migrate
