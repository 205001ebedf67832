// The hint after a refused restore: the configuration that the snapshot
// carries is compared with the engine's by the same comparisons as the
// migration report, so the two never disagree about what changed.

#include "bv_migrate/restore_hint.h"

#include <string>
#include <tuple>
#include <vector>

#include "bv/tools_api.h"
#include "changes.h"
#include "name_match.h"

namespace bv::migrate {
namespace {

std::string joined_names(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// "added: a, b; dropped: c", or "order" when only the order differs.
std::string name_detail(const NameChanges& changes) {
  std::string out;
  if (!changes.added.empty()) out += "added: " + joined_names(changes.added);
  if (!changes.dropped.empty()) out += (out.empty() ? "" : "; ") + std::string("dropped: ") + joined_names(changes.dropped);
  return out.empty() ? "order" : out;
}

std::vector<std::string> role_ids(const Config& config) {
  std::vector<std::string> ids;
  for (const Role& role : config.roles) ids.push_back(role.id);
  return ids;
}

// The parts that differ, each with its detail, in the order roles,
// contexts, actions, parameters.
std::vector<std::string> differing_parts(const Config& snapshot, const Config& engine) {
  std::vector<std::string> parts;
  // Without renames the names cannot be refused: every name is its own.
  Result<NameMatch> matched = match_names(snapshot, engine, {});
  if (!matched.ok()) return parts;
  const NameMatch& names = matched.value();
  if (role_ids(snapshot) != role_ids(engine)) parts.push_back("roles (" + name_detail(names.role_changes) + ")");
  if (snapshot.contexts != engine.contexts)
    parts.push_back("contexts (" + name_detail(names.context_changes) + ")");
  std::vector<std::string> roles_with_other_actions;
  for (const RoleActions& role : names.action_changes) {
    if (!role.actions.added.empty() || !role.actions.dropped.empty()) {
      roles_with_other_actions.push_back(role.role);
      continue;
    }
    for (const Role& before : snapshot.roles)
      if (before.id == role.role && before.actions != role.actions.kept) roles_with_other_actions.push_back(role.role);
  }
  if (!roles_with_other_actions.empty()) parts.push_back("actions (of " + joined_names(roles_with_other_actions) + ")");
  std::vector<std::string> parameters;
  for (const ParameterChange& change : parameter_changes(snapshot, engine)) parameters.push_back(change.name);
  if (!parameters.empty()) parts.push_back("parameters (" + joined_names(parameters) + ")");
  return parts;
}

struct HintRequest {
  std::string_view snapshot;
  std::string_view config;
};

inline constexpr std::tuple kHintTable{
    Field<HintRequest, std::string_view>{"snapshot", &HintRequest::snapshot},
    Field<HintRequest, std::string_view>{"config", &HintRequest::config},
};
inline constexpr RecordDesc kHintDesc = record_desc<kHintTable>("struct RestoreHintRequest");

}  // namespace

std::string restore_hint(std::string_view snapshot_text, std::string_view config_text) {
  std::string strings;
  Result<Snapshot> snapshot = read_snapshot(snapshot_text, strings);
  Result<Config> config = read_config(config_text);
  if (!snapshot.ok() || !config.ok()) return "";
  const std::vector<std::string> parts = differing_parts(snapshot.value().config, config.value());
  if (parts.empty()) return "";
  std::string hint = "the snapshot's configuration differs in its ";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) hint += i + 1 == parts.size() ? " and " : ", ";
    hint += parts[i];
  }
  return hint + "; bv-migrate carries what it learned over to this configuration";
}

std::string restore_hint_call(std::string_view request_text) {
  HintRequest request;
  std::string strings;
  const Status read = read_record_text<kHintTable>(request_text, kHintDesc, request, strings);
  if (!read.ok()) return error_envelope_text("invalid restore_hint request: " + read.error().message);
  std::string data = R"({"hint":)";
  append_json_string(data, restore_hint(request.snapshot, request.config));
  data += '}';
  return success_envelope(data);
}

}  // namespace bv::migrate
