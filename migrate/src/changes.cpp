#include "changes.h"

namespace bv::migrate {

std::vector<ParameterChange> parameter_changes(const Config& old, const Config& fresh) {
  std::vector<ParameterChange> out;
  if (old.seed != fresh.seed)
    out.push_back(ParameterChange{"seed", std::to_string(old.seed), std::to_string(fresh.seed)});
  for (const ParameterField& parameter : kParameterFields) {
    // Compared as numbers: -0.0 is 0.0, and the written digits do not matter.
    const double before = old.*parameter.member;
    const double after = fresh.*parameter.member;
    if (before != after)
      out.push_back(ParameterChange{std::string(parameter.name), format_double(before), format_double(after)});
  }
  return out;
}

}  // namespace bv::migrate
