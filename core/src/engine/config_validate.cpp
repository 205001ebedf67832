#include <string>
#include <vector>

#include "bv/engine/checks.h"
#include "bv/engine/config.h"

namespace bv {

Status Config::validate() const {
  BV_TRY(require((seed >> 53) == 0, "seed must be a JavaScript-safe nonnegative integer"));
  BV_TRY(require(!roles.empty() && roles.size() <= 32, "expected 1..32 roles"));
  BV_TRY(require(!contexts.empty() && contexts.size() <= 64, "expected 1..64 contexts"));
  BV_TRY(unique_identifiers(contexts, "context"));

  // Every role id is checked before any role's actions.
  std::vector<std::string> ids;
  ids.reserve(roles.size());
  for (const Role& role : roles) ids.push_back(role.id);
  BV_TRY(unique_identifiers(ids, "role"));

  std::size_t total_cells = 0;
  for (const Role& role : roles) {
    BV_TRY(require(!role.actions.empty() && role.actions.size() <= 32,
                   "expected 1..32 actions per role"));
    BV_TRY(unique_identifiers(role.actions, "action"));
    total_cells += contexts.size() * role.actions.size();
  }
  BV_TRY(require(total_cells <= kMaxCells, "configuration exceeds 4096 cells"));

  BV_TRY(bounded("learning_rate", learning_rate, 0.0, 1.0));
  BV_TRY(require(learning_rate > 0.0, "learning_rate must be positive"));
  BV_TRY(bounded("exploration", exploration, 0.0, 1.0));
  BV_TRY(bounded("temperature", temperature, 0.01, 10.0));
  BV_TRY(bounded("decay", decay, 0.0, 1.0));
  BV_TRY(bounded("max_update", max_update, 0.0, 2.0));
  BV_TRY(require(max_update > 0.0, "max_update must be positive"));
  return {};
}

}  // namespace bv
