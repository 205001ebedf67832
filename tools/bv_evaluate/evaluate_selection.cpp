/*
 * Parses the texts of --set and --grid into one selection, --set first. Both loops share one map
 * of parameters, so a second mention is caught across the options as well. The first failure is
 * returned in place of a selection.
 */
#include "evaluate_selection.h"

#include <algorithm>
#include <map>
#include <optional>

namespace bv::tools {

namespace ev = bv::evaluate;

ev::Outcome<ev::Selection> read_selection(const std::vector<std::string>& sets, const std::vector<std::string>& grids) {
  ev::Selection selection;
  std::map<std::string, std::string> given;  // parameter, the argument that gave it
  // emplace leaves an existing entry alone, so `--set a=1` followed by `--grid a=1,2` is refused
  // with a message that quotes both.
  auto claim = [&](const std::string& parameter, const std::string& argument) -> std::optional<ev::Failure> {
    const auto [at, fresh] = given.emplace(parameter, argument);
    if (fresh) return std::nullopt;
    return ev::Failure{ev::ExitStatus::usage, at->second + " and " + argument + " both give " + parameter};
  };
  for (const std::string& text : sets) {
    auto change = ev::parse_set(text, "--set");
    if (!change.ok()) return change.failure();
    if (auto failure = claim(change.value().first, "--set " + text)) return *failure;
    selection.base.push_back(change.value());
  }
  for (const std::string& text : grids) {
    auto axis = ev::parse_grid(text, "--grid");
    if (!axis.ok()) return axis.failure();
    if (auto failure = claim(axis.value().parameter, "--grid " + text)) return *failure;
    // Sorting a copy brings equal values together (2,1,2 becomes 1,2,2) while the axis keeps its
    // given order.
    std::vector<double> values = axis.value().values;
    std::sort(values.begin(), values.end());
    const auto twice = std::adjacent_find(values.begin(), values.end());
    if (twice != values.end())
      return ev::Failure{ev::ExitStatus::usage,
                         "--grid " + text + " lists the value " + bv::format_double(*twice) + " twice"};
    selection.grid.push_back(axis.value());
  }
  return selection;
}

}  // namespace bv::tools
