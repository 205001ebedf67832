/*
 * Checks a configuration in a fixed order and returns the first failure: seed, list lengths,
 * identifiers, cell total, then the numeric parameters listed in kParameterFields. Each list's
 * length is tested before its texts are viewed, because the shared view array has a fixed size.
 */
#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "bv/engine/checks.h"
#include "bv/engine/config.h"

namespace bv {

Status Config::validate() const {
  BV_TRY(require((seed >> 53) == 0, "seed must be a JavaScript-safe nonnegative integer"));
  BV_TRY(require(!roles.empty() && roles.size() <= kMaxRoles, kRolesMessage));
  BV_TRY(require(!contexts.empty() && contexts.size() <= kMaxContexts, kContextsMessage));
  // The lists are short once their lengths are checked: views of them fit
  // on the stack.
  std::array<std::string_view, std::max(kMaxContexts, std::max(kMaxRoles, kMaxActionsPerRole))> views;
  // Each call overwrites the same array, so a returned span holds only until the next call; the
  // length is not tested here.
  const auto view_of = [&views](const auto& texts, auto&& text_of) {
    for (std::size_t k = 0; k < texts.size(); ++k) views[k] = text_of(texts[k]);
    return std::span<const std::string_view>(views.data(), texts.size());
  };
  const auto itself = [](const std::string& text) -> std::string_view { return text; };
  BV_TRY(unique_identifiers(view_of(contexts, itself), "context"));

  // Every role id is checked before any role's actions.
  BV_TRY(unique_identifiers(view_of(roles, [](const Role& role) -> std::string_view { return role.id; }), "role"));

  std::size_t total_cells = 0;
  for (const Role& role : roles) {
    BV_TRY(require(!role.actions.empty() && role.actions.size() <= kMaxActionsPerRole, kActionsMessage));
    BV_TRY(unique_identifiers(view_of(role.actions, itself), "action"));
    // Two contexts and roles with 3 and 4 actions add up to 2*3 + 2*4 = 14 cells.
    total_cells += contexts.size() * role.actions.size();
  }
  BV_TRY(require(total_cells <= kMaxCells, kCellsMessage));

  for (const ParameterField& parameter : kParameterFields) {
    const double value = this->*parameter.member;
    BV_TRY(bounded(parameter.name, value, parameter.min, parameter.max));
    // Makes the lower end exclusive: a value equal to min is refused.
    if (parameter.positive && !(value > parameter.min)) return Error{joined({parameter.name, " must be positive"})};
  }
  return {};
}

}  // namespace bv
