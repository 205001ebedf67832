// bv-evaluate's --set and --grid arguments into a selection of candidates,
// refusing a parameter given twice, by either option, and a value listed
// twice in one --grid.
#pragma once

#include <bv_evaluate/candidates.h>

#include <string>
#include <vector>

namespace bv::tools {

bv::evaluate::Outcome<bv::evaluate::Selection> read_selection(const std::vector<std::string>& sets,
                                                              const std::vector<std::string>& grids);

}  // namespace bv::tools
