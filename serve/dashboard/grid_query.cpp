/*
 * Reads an evaluation's grid from a query such as temperature=0.1,0.3&seeds=4, pair by pair: seeds
 * fills its own field, and any other known name becomes an axis of values. The first mistake ends
 * the reading with an empty grid and a message in error, so callers test error before they use the
 * rest.
 */
#include "grid_query.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace bv::serve {

GridQuery read_grid(std::string_view query) {
  GridQuery out;
  std::size_t candidates = 1;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return GridQuery{{}, 0, "expected NAME=V1,V2,... in the query"};
    const std::string name(pair.substr(0, eq));
    const std::string values(pair.substr(eq + 1));
    if (name == "seeds") {
      char* end = nullptr;
      const long seeds = std::strtol(values.c_str(), &end, 10);
      // Empty text is tested apart, since strtol leaves end at the terminator then too. Too large
      // a number is clamped to the largest long and fails the range check.
      if (values.empty() || *end != '\0' || seeds < 1 || static_cast<std::size_t>(seeds) > kMaxSeeds) {
        return GridQuery{{}, 0, "seeds is a whole number from 1 to " + std::to_string(kMaxSeeds)};
      }
      out.seeds = static_cast<std::size_t>(seeds);
      continue;
    }
    if (!evaluate::known_parameter(name, "grid").ok()) return GridQuery{{}, 0, "unknown parameter `" + name + "`"};
    for (const evaluate::Axis& axis : out.grid) {
      if (axis.parameter == name) return GridQuery{{}, 0, "parameter `" + name + "` given twice"};
    }
    evaluate::Axis axis{name, {}};
    std::size_t at = 0;
    // The <= lets an empty last piece be read and refused, as after the comma of "0.1," or when
    // there are no values. After the last piece at is size + 1, which ends the loop.
    while (at <= values.size()) {
      const std::size_t comma = std::min(values.find(',', at), values.size());
      const std::string value = values.substr(at, comma - at);
      char* end = nullptr;
      const double number = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || !std::isfinite(number)) {
        return GridQuery{{}, 0, "`" + value + "` is not a number"};
      }
      axis.values.push_back(number);
      at = comma + 1;
    }
    candidates *= axis.values.size();
    if (candidates > kMaxGridCandidates) {
      return GridQuery{{}, 0, "a grid of at most " + std::to_string(kMaxGridCandidates) + " candidates"};
    }
    out.grid.push_back(std::move(axis));
  }
  if (out.grid.empty()) out.error = "name at least one parameter's values";
  return out;
}

}  // namespace bv::serve
