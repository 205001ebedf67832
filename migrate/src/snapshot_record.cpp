/*
 * Parses a snapshot text from the engine into plain records that own their strings. Each member is
 * looked up by key and checked for its exact kind, and a mismatch throws instead of returning an
 * error, since it means a broken assumption inside the program and not bad user input. The parsed
 * tree lives only during the read.
 */
#include "snapshot_record.h"

#include <stdexcept>

#include "bv/json/value.h"
#include "object_member.h"

namespace bv::migrate {
namespace {

// Does not return, so callers can use the value right after their check without another branch.
[[noreturn]] void unexpected(std::string_view what) {
  throw std::logic_error("the engine wrote a snapshot without " + std::string(what));
}

// The reference points into the parsed tree and is valid only as long as that tree.
const Value& field(const Value& object, std::string_view key, Value::Kind kind) {
  const Value* value = member(object, key);
  if (value == nullptr || value->kind != kind) unexpected(key);
  return *value;
}

std::uint64_t integer_field(const Value& object, std::string_view key) {
  return field(object, key, Value::Kind::unsigned_integer).unsigned_integer;
}

const std::string& text_field(const Value& object, std::string_view key) {
  return field(object, key, Value::Kind::string).text;
}

// Kinds are not converted: a member parsed as an unsigned integer is refused here, and a real is
// refused by integer_field.
double real_field(const Value& object, std::string_view key) {
  return field(object, key, Value::Kind::real).real;
}

std::vector<std::string> names(const Value& list) {
  std::vector<std::string> out;
  for (const Value& item : list.items) {
    if (item.kind != Value::Kind::string) unexpected("names as strings");
    out.push_back(item.text);
  }
  return out;
}

ConfigRecord read_config(const Value& config) {
  ConfigRecord out;
  out.seed = integer_field(config, "seed");
  for (const Value& role : field(config, "roles", Value::Kind::array).items)
    out.roles.push_back(RoleRecord{text_field(role, "id"), names(field(role, "actions", Value::Kind::array))});
  out.contexts = names(field(config, "contexts", Value::Kind::array));
  // Each value lands at the index of its name, so the array keeps the order of kParameterNames
  // whatever the order of keys in the text.
  for (std::size_t i = 0; i < kParameterNames.size(); ++i) out.parameters[i] = real_field(config, kParameterNames[i]);
  return out;
}

}  // namespace

SnapshotRecord read_engine_snapshot(std::string_view text) {
  Result<Value> read = read_json_value(text);
  if (!read.ok()) unexpected("valid JSON: " + read.error().message);
  // References into `read`, which must outlive every lookup below.
  const Value& snapshot = read.value();
  SnapshotRecord out;
  const Value& config = field(snapshot, "config", Value::Kind::object);
  out.config = read_config(config);
  out.config_text = json_text(config);
  out.encounter = integer_field(snapshot, "encounter");
  out.next_decision_id = integer_field(snapshot, "next_decision_id");
  out.rng_state = text_field(snapshot, "rng_state");
  for (const Value& cell : field(snapshot, "cells", Value::Kind::array).items) {
    out.cells.push_back(CellRecord{text_field(cell, "role"), text_field(cell, "context"), text_field(cell, "action"),
                                   real_field(cell, "score"), integer_field(cell, "samples")});
  }
  return out;
}

}  // namespace bv::migrate
