#include "old_snapshot.h"

#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

namespace bv::migrate {
namespace {

// An engine of the snapshot's own configuration with the snapshot restored.
Result<Engine> restored(Snapshot snapshot) {
  Result<Engine> engine = Engine::create(snapshot.config);
  if (!engine.ok()) return engine;
  BV_TRY(engine.value().load(std::move(snapshot)));
  return engine;
}

// The restore request an engine would be sent: the snapshot's value, compact,
// so that blanks around the values do not count against the request size
// limit; the values themselves read back the same.
struct RestoreRequest {
  std::string_view op;
  Snapshot snapshot;
};
inline constexpr std::tuple kRestoreRequestTable{
    Field<RestoreRequest, std::string_view>{"op", &RestoreRequest::op},
    Field<RestoreRequest, Snapshot>{"snapshot", &RestoreRequest::snapshot},
};
inline constexpr RecordDesc kRestoreRequestDesc = record_desc<kRestoreRequestTable>("struct RestoreRequest");

Error refused(std::string_view message) { return Error{"the snapshot fails restore validation: " + std::string(message)}; }

// The version of a snapshot, or null for a value that is no snapshot: a
// snapshot is an object with "version" and "config" (the first "version"
// counts), or the array form (version, config, ...).
const Value* version_of(const Value& document) {
  if (document.kind == Value::Kind::array) return document.items.size() >= 2 ? &document.items[0] : nullptr;
  if (document.kind != Value::Kind::object) return nullptr;
  const Value* version = nullptr;
  bool config = false;
  for (std::size_t i = 0; i < document.keys.size(); ++i) {
    if (document.keys[i] == "version" && version == nullptr) version = &document.items[i];
    config = config || document.keys[i] == "config";
  }
  return config ? version : nullptr;
}

// The first fault of a snapshot that did not restore, each check in its
// turn: the text as JSON, its shape and version, then the restore request
// made of it, as the C boundary, the request reader and the engine judge it.
Error first_fault(std::string_view text) {
  Result<Value> read = read_json_value(text);
  if (!read.ok()) return Error{"the snapshot is not JSON: " + read.error().message};
  const Value* version = version_of(read.value());
  if (version == nullptr)
    return Error{"the text is not a snapshot: a snapshot is an object with \"version\", \"config\", \"encounter\", "
                 "\"next_decision_id\", \"rng_state\" and \"cells\""};
  if (version->kind == Value::Kind::unsigned_integer && version->unsigned_integer != kSnapshotVersion)
    return Error{"unknown snapshot version " + std::to_string(version->unsigned_integer) + ", expected version " +
                 std::to_string(kSnapshotVersion)};

  const std::string request = R"({"op":"restore","snapshot":)" + json_text(read.value()) + '}';
  if (!is_valid_utf8(request)) return refused(kNotUtf8Message);
  if (request.size() > kRequestLimitBytes) return refused(kRequestSizeMessage);
  RestoreRequest record;
  std::string strings;
  const Status read_request = read_record_text<kRestoreRequestTable>(request, kRestoreRequestDesc, record, strings);
  if (!read_request.ok()) return refused(read_request.error().message);
  Result<Engine> engine = restored(std::move(record.snapshot));
  if (!engine.ok()) return refused(engine.error().message);
  throw std::logic_error("a snapshot that did not restore restored when read again");
}

}  // namespace

Result<Engine> restore_old_snapshot(std::string_view text) {
  // A snapshot that restores passes every check before the restore: it is
  // JSON, a snapshot of the known version, and its strings are all
  // identifiers, short and ASCII. Only a refusal needs them taken in turn to
  // find which comes first.
  std::string strings;
  Result<Snapshot> snapshot = read_snapshot(text, strings);
  if (snapshot.ok()) {
    if (Result<Engine> engine = restored(std::move(snapshot).value()); engine.ok()) return engine;
  }
  return first_fault(text);
}

}  // namespace bv::migrate
