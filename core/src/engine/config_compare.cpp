#include "bv/engine/config.h"

namespace bv {

bool same_config(const Config& a, const Config& b) {
  if (a.seed != b.seed || a.contexts != b.contexts || a.roles.size() != b.roles.size()) return false;
  for (std::size_t i = 0; i < a.roles.size(); ++i) {
    if (a.roles[i].id != b.roles[i].id || a.roles[i].actions != b.roles[i].actions) return false;
  }
  // Numeric equality: digits that read as the same double match, and -0.0 equals 0.0.
  return a.learning_rate == b.learning_rate && a.exploration == b.exploration &&
         a.temperature == b.temperature && a.decay == b.decay && a.max_update == b.max_update;
}

}  // namespace bv
