/*
 * Pairs the names of two configurations, list by list. match_list does the work for one list: it
 * refuses renames that do not fit, then builds the map from new to old names and sorts every name
 * into kept, renamed, added or dropped. match_names runs it over the roles and the contexts, then
 * over the actions of each role that goes on, which needs the finished role map to find the old
 * role.
 */
#include "name_match.h"

#include <algorithm>

namespace bv::migrate {
namespace {

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Where the names of one list live, for the messages.
struct Scope {
  std::string old_owner;  // "the old snapshot", "the old snapshot's role `r`"
  std::string new_owner;
  std::string_view kind;  // "role", "context", "action"
};

std::string quoted(std::string_view name) { return '`' + std::string(name) + '`'; }

Error refused(const Rename& rename, const std::string& why) {
  return Error{"rename " + quoted(rename_text(rename)) + ": " + why};
}
Error refused_pair(const Rename& first, const Rename& second, const std::string& why) {
  return Error{"renames " + quoted(rename_text(first)) + " and " + quoted(rename_text(second)) + ": " + why};
}

const Rename* renamed_from(const std::vector<const Rename*>& renames, std::string_view name) {
  for (const Rename* rename : renames)
    if (rename->from == name) return rename;
  return nullptr;
}
const Rename* renamed_to(const std::vector<const Rename*>& renames, std::string_view name) {
  for (const Rename* rename : renames)
    if (rename->to == name) return rename;
  return nullptr;
}

// What one list yields: the lookup that carrying cells needs, and the same outcome as lists for
// the report.
struct ListMatch {
  OldNames old_of;
  NameChanges changes;
};

// All refusals come before the map is built, so the second half can rely on each rename having
// existing ends and on no old or new name being claimed twice.
Result<ListMatch> match_list(const std::vector<std::string>& old_names, const std::vector<std::string>& new_names,
                             const std::vector<const Rename*>& renames, const Scope& scope) {
  const std::string kind(scope.kind);
  for (const Rename* rename : renames) {
    if (!contains(old_names, rename->from))
      return refused(*rename, scope.old_owner + " has no " + kind + ' ' + quoted(rename->from));
    if (!contains(new_names, rename->to))
      return refused(*rename, scope.new_owner + " has no " + kind + ' ' + quoted(rename->to));
  }
  // Each pair is compared once. A rename given twice has both ends equal and is reported as
  // renaming the same old name, since that test comes first.
  for (std::size_t i = 0; i < renames.size(); ++i) {
    for (std::size_t j = i + 1; j < renames.size(); ++j) {
      if (renames[i]->from == renames[j]->from)
        return refused_pair(*renames[i], *renames[j], "both rename " + kind + ' ' + quoted(renames[i]->from));
      if (renames[i]->to == renames[j]->to)
        return refused_pair(*renames[i], *renames[j], "two " + kind + "s would land on one, " + quoted(renames[i]->to));
    }
  }
  // A name the old snapshot has, not renamed away, goes on under itself.
  for (const Rename* rename : renames) {
    // With old names a and b, `a=b` alone is refused, because b would also go on as b. Adding
    // `b=a` passes, as b is then renamed away.
    if (rename->to != rename->from && contains(old_names, rename->to) && renamed_from(renames, rename->to) == nullptr)
      return refused(*rename, "two " + kind + "s would land on one: " + scope.old_owner + " has " + kind + ' ' +
                                  quoted(rename->to) +
                                  " too, which keeps its name; rename it as well (a swap "
                                  "names both)");
  }

  ListMatch out;
  for (const std::string& name : new_names) {
    // A rename onto the name wins over an equal old name. In a swap of a and b, new a goes on from
    // old b although the old list has an a as well.
    const Rename* onto = renamed_to(renames, name);
    if (onto != nullptr) {
      out.old_of.emplace(name, onto->from);
    } else if (contains(old_names, name) && renamed_from(renames, name) == nullptr) {
      // A name that was renamed away does not go on under itself: after `a=b`, an a that is still
      // in the new list counts as added and starts without learning.
      out.old_of.emplace(name, name);
    }
    const auto found = out.old_of.find(name);
    if (found == out.old_of.end()) {
      out.changes.added.push_back(name);
    } else if (found->second == name) {
      // A rename of a name to itself also ends here, as kept.
      out.changes.kept.push_back(name);
    } else {
      out.changes.renamed.push_back(RenamedName{found->second, name});
    }
  }
  for (const std::string& name : old_names) {
    // The map is keyed by new names, so an old name has to be looked for among the values.
    const bool goes_on =
        std::any_of(out.old_of.begin(), out.old_of.end(), [&](const auto& entry) { return entry.second == name; });
    if (!goes_on) out.changes.dropped.push_back(name);
  }
  return out;
}

// The pointers refer into the caller's vector, which must outlive them and stay unchanged. The
// order given is kept, and it decides which fault is reported first.
std::vector<const Rename*> of_kind(const std::vector<Rename>& renames, RenameKind kind) {
  std::vector<const Rename*> out;
  for (const Rename& rename : renames)
    if (rename.kind == kind) out.push_back(&rename);
  return out;
}

std::vector<std::string> role_ids(const Config& config) {
  std::vector<std::string> ids;
  for (const Role& role : config.roles) ids.push_back(role.id);
  return ids;
}

const Role* find_role(const Config& config, std::string_view id) {
  for (const Role& role : config.roles)
    if (role.id == id) return &role;
  return nullptr;
}

// Roles and contexts are the configurations' own lists.
Scope top_scope(std::string_view kind) { return Scope{"the old snapshot", "the new configuration", kind}; }

}  // namespace

Result<NameMatch> match_names(const Config& old, const Config& fresh, const std::vector<Rename>& renames) {
  Result<ListMatch> roles =
      match_list(role_ids(old), role_ids(fresh), of_kind(renames, RenameKind::role), top_scope("role"));
  if (!roles.ok()) return std::move(roles).error();
  Result<ListMatch> contexts =
      match_list(old.contexts, fresh.contexts, of_kind(renames, RenameKind::context), top_scope("context"));
  if (!contexts.ok()) return std::move(contexts).error();

  // An action is named under its role's old name, and that role must go on.
  const std::vector<const Rename*> action_renames = of_kind(renames, RenameKind::action);
  // Checked ahead of the loop over the new roles, since that loop visits only roles that go on; a
  // rename in any other role would be ignored there without a word.
  for (const Rename* rename : action_renames) {
    if (find_role(old, rename->role) == nullptr)
      return refused(*rename, "the old snapshot has no role " + quoted(rename->role) +
                                  " (an action's role is named as the old snapshot names it)");
    const bool goes_on = std::any_of(roles.value().old_of.begin(), roles.value().old_of.end(),
                                     [&](const auto& entry) { return entry.second == rename->role; });
    if (!goes_on)
      return refused(*rename, "the old snapshot's role " + quoted(rename->role) +
                                  " is not in the new configuration, under its name or renamed");
  }

  NameMatch out;
  for (const Role& role : fresh.roles) {
    const auto found = roles.value().old_of.find(role.id);
    // An added role gets no entry in `actions`, so learned_cell finds nothing for its cells and
    // they count as added.
    if (found == roles.value().old_of.end()) continue;
    // Never null: every old name in the role map was found in the old configuration's role list.
    const Role& before = *find_role(old, found->second);
    std::vector<const Rename*> own;
    for (const Rename* rename : action_renames)
      if (rename->role == before.id) own.push_back(rename);
    // A renamed role has a different name on each side, so each owner is written with the name its
    // own configuration uses.
    const Scope scope{"the old snapshot's role " + quoted(before.id), "the new configuration's role " + quoted(role.id),
                      "action"};
    Result<ListMatch> actions = match_list(before.actions, role.actions, own, scope);
    if (!actions.ok()) return std::move(actions).error();
    out.actions.emplace(role.id, std::move(actions.value().old_of));
    out.action_changes.push_back(RoleActions{role.id, std::move(actions.value().changes)});
  }
  // Moved out only now, because the loops above still look roles up in this map.
  out.roles = std::move(roles.value().old_of);
  out.role_changes = std::move(roles.value().changes);
  out.contexts = std::move(contexts.value().old_of);
  out.context_changes = std::move(contexts.value().changes);
  return out;
}

}  // namespace bv::migrate
