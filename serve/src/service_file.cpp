/*
 * Turns the service file's JSON text, or one stored entry of it, into checked FileEngine records.
 * read_service_file checks the outer object and hands each member of "engines" to engine_of, which
 * read_engine_entry also uses, so both sources obey the same rules. Reading stops at the first
 * problem and returns an Error, which names the engine where one is concerned; no partial list
 * comes back.
 */
#include "service_file.h"

#include <array>
#include <cstdint>

#include "bv/tools_api.h"

namespace bv::serve {
namespace {

// Pairs a key with a pointer to the member it fills, so that one loop in engine_of serves them
// all. A new whole-number setting needs a row in kSettingFields and the array's size raised.
struct SettingField {
  std::string_view key;
  std::uint64_t EngineSettings::*member;
};

// The settings an entry may hold beside "config".
constexpr std::array<SettingField, 5> kSettingFields = {{
    {"snapshot_every_encounters", &EngineSettings::snapshot_every_encounters},
    {"snapshot_every_seconds", &EngineSettings::snapshot_every_seconds},
    {"retention_snapshots", &EngineSettings::retention_snapshots},
    {"commit_every_seconds", &EngineSettings::commit_every_seconds},
    {"commit_every_decisions", &EngineSettings::commit_every_decisions},
}};

Result<FileEngine> engine_of(const std::string& name, const Value& entry) {
  const std::string where = "engine " + name + ": ";
  if (!valid_engine_name(name)) return Error{where + "a name is 1 to 64 letters, digits, _ or -"};
  if (entry.kind != Value::Kind::object) return Error{where + "expected an object"};
  FileEngine engine;
  engine.name = name;
  bool configured = false;
  for (std::size_t i = 0; i < entry.keys.size(); ++i) {
    const std::string& key = entry.keys[i];
    if (key == "config") {
      engine.config = json_text(entry.items[i]);
      configured = true;
      continue;
    }
    bool known = false;
    for (const SettingField& field : kSettingFields) {
      if (key != field.key) continue;
      if (entry.items[i].kind != Value::Kind::unsigned_integer) return Error{where + key + " must be a whole number"};
      engine.settings.*field.member = entry.items[i].unsigned_integer;
      known = true;
    }
    if (!known) return Error{where + "unknown setting " + key};
  }
  if (!configured) return Error{where + "config is missing"};
  // Zero is refused for this setting alone; the other four accept it.
  if (engine.settings.snapshot_every_encounters == 0) return Error{where + "snapshot_every_encounters must be at least 1"};
  // Written again from the parsed value, so spacing in the file does not make an entry look
  // changed at the next start.
  engine.entry = json_text(entry);
  return engine;
}

}  // namespace

bool valid_engine_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    // Plain ASCII ranges, digits included, so the locale has no say as it would with isalnum.
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter && c != '_' && c != '-') return false;
  }
  return true;
}

Result<FileEngine> read_engine_entry(const std::string& name, std::string_view entry) {
  auto value = read_json_value(entry);
  if (!value.ok()) return Error{"engine " + name + ": " + value.error().message};
  return engine_of(name, value.value());
}

Result<std::vector<FileEngine>> read_service_file(std::string_view text) {
  auto value = read_json_value(text);
  if (!value.ok()) return std::move(value).error();
  const Value& document = value.value();
  const Value* engines = nullptr;
  if (document.kind == Value::Kind::object) {
    for (std::size_t i = 0; i < document.keys.size(); ++i) {
      if (document.keys[i] == "engines") engines = &document.items[i];
      else return Error{"unknown member " + document.keys[i] + " (expected \"engines\")"};
    }
  }
  // Also reached when the document is not an object, since engines is then still null.
  if (engines == nullptr || engines->kind != Value::Kind::object) return Error{"expected {\"engines\":{...}}"};
  std::vector<FileEngine> found;
  for (std::size_t i = 0; i < engines->keys.size(); ++i) {
    auto engine = engine_of(engines->keys[i], engines->items[i]);
    if (!engine.ok()) return std::move(engine).error();
    found.push_back(std::move(engine).value());
  }
  return found;
}

}  // namespace bv::serve
