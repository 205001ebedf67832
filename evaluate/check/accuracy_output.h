// The accuracy check's table and picture.
#pragma once

#include <string>
#include <vector>

#include <bv_evaluate/evaluate.h>

namespace bv::evaluate::check {

struct Row {
  std::string log;  // the logging policy
  CandidateReport entry;
  double truth = 0.0;
};

struct Summary {
  double snips_coverage = 0.0;   // share of rows whose interval covers the truth
  double replay_coverage = 0.0;
  double snips_largest_error = 0.0;
  double replay_largest_error = 0.0;
  double worst_ranking_gap = 0.0;  // truth of the best minus truth of the top-ranked, worst log
};

Summary summarise(const std::vector<Row>& rows, const std::vector<double>& ranking_gaps);
std::string markdown_table(const std::vector<Row>& rows, const Summary& summary);
// Estimate against truth, with intervals and the diagonal.
std::string accuracy_svg(const std::vector<Row>& rows);

}  // namespace bv::evaluate::check
