// The report in its three forms: the JSON document, the ranked table and
// the picture; and the best candidate as a configuration document.
#pragma once

#include <optional>
#include <string>

#include "bv_evaluate/evaluate.h"

namespace bv::evaluate {

std::string report_json(const Report& report);
std::string report_table(const Report& report);
std::string report_svg(const Report& report);
// The picked candidate's configuration document, with its own seed (the
// log's, for a candidate made from the log's configuration); nothing when
// the verdict is not a pick.
std::optional<std::string> best_configuration(const Report& report);

}  // namespace bv::evaluate
