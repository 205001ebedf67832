// A heat map of the SNIPS estimates when the candidates are a grid over two
// parameters: one cell per pair of values.
#pragma once

#include <optional>
#include <string>

#include "bv_evaluate/evaluate.h"

namespace bv::evaluate {

struct HeatMap {
  std::string svg;  // elements to place at the origin
  double width = 0.0;
  double height = 0.0;
};

// Nothing unless exactly two parameters vary among the candidates and every
// pair of their values is one candidate.
std::optional<HeatMap> heat_map(const Report& report);

}  // namespace bv::evaluate
