// bv-run's hint after "snapshot configuration does not match engine", asked
// of libbv_tools (loaded on first use), which compares the configurations.
#pragma once

#include <string>
#include <string_view>

namespace bv_run {

// The hint for `snapshot` refused by an engine of `config`; empty when the
// tools library is missing or has nothing to say.
std::string restore_hint(std::string_view snapshot, std::string_view config);

}  // namespace bv_run
