// The statistics of the verdict: t-quantiles against the printed tables,
// the simultaneous critical value at its known extremes, and the reference
// row and common seeds of an evaluation.
#include <gtest/gtest.h>

#include <bv_evaluate/comparisons.h>
#include <bv_evaluate/evaluate.h>
#include <bv_evaluate/student_t.h>

#include <cmath>

#include "simulation.h"
#include "verdict_check.h"

namespace ev = bv::evaluate;
namespace check = bv::evaluate::check;

TEST(StudentT, QuantilesMatchTheTables) {
  struct Case {
    double p, degrees, quantile;
  };
  // Student's t tables, to the digits they print.
  const Case cases[] = {
      {0.975, 1, 12.706}, {0.975, 2, 4.303}, {0.975, 3, 3.182}, {0.975, 7, 2.365}, {0.975, 30, 2.042},
      {0.95, 5, 2.015},   {0.995, 10, 3.169}, {0.9995, 4, 8.610}, {0.9, 1, 3.078}, {0.975, 1e9, 1.960},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ev::student_t_quantile(c.p, c.degrees), c.quantile, 0.0006) << c.p << " " << c.degrees;
    EXPECT_NEAR(ev::student_t_quantile(1 - c.p, c.degrees), -c.quantile, 0.0006);
    EXPECT_NEAR(ev::student_t_cdf(ev::student_t_quantile(c.p, c.degrees), c.degrees), c.p, 1e-9);
  }
  // Half a degree of freedom, as the Welch-Satterthwaite degrees may be.
  EXPECT_GT(ev::student_t_quantile(0.975, 2.5), ev::student_t_quantile(0.975, 3));
  EXPECT_LT(ev::student_t_quantile(0.975, 2.5), ev::student_t_quantile(0.975, 2));
  EXPECT_NEAR(ev::incomplete_beta(2, 3, 0.4), 0.5248, 1e-4);
}

TEST(Simultaneous, TheCriticalValueGrowsWithIndependentComparisonsOnly) {
  // k comparisons on units of their own are independent: the critical value
  // is Sidak's, z at 1 - (1 - 0.95^(1/k)) / 2; the same comparison k times is
  // one comparison.
  auto difference = [](std::size_t unit, std::size_t units) {
    ev::Difference d;
    d.value = 0.1;
    d.units.assign(units, 0.0);
    d.units[unit] = 0.02;
    d.variance = 0.0004;
    d.degrees = std::numeric_limits<double>::infinity();
    return d;
  };
  std::vector<ev::Difference> independent, same;
  for (std::size_t j = 0; j < 8; ++j) {
    independent.push_back(difference(j, 8));
    same.push_back(difference(0, 8));
  }
  const double sidak = ev::student_t_quantile(1 - (1 - std::pow(0.95, 1.0 / 8)) / 2, 1e12);
  EXPECT_NEAR(ev::simultaneous_intervals(independent).critical, sidak, 0.05);
  EXPECT_NEAR(ev::simultaneous_intervals(same).critical, 1.96, 0.05);
  // Few degrees of freedom widen it as the t distribution does.
  for (ev::Difference& d : same) d.degrees = 5;
  EXPECT_NEAR(ev::simultaneous_intervals(same).critical, 2.571, 0.06);
  const ev::Simultaneous one = ev::simultaneous_intervals({independent[0]});
  EXPECT_DOUBLE_EQ(one.critical, ev::kNormal95);
  EXPECT_NEAR(one.intervals[0].low(), 0.1 - ev::kNormal95 * 0.02, 1e-12);
}

TEST(ReferenceRow, TheLogsConfigurationIsReplayedOnceAndIdenticalCandidatesOnce) {
  check::LogPlan plan;
  plan.logger = {0.3, 0.2, 0.3, 0.0, 1.0};
  plan.decisions = 3000;
  const ev::DecisionLog log = ev::read_log(check::simulate_log(check::shop_world(), plan)).value();
  ev::Selection selection;
  // 0.3 is the log's own temperature; 0.1 comes twice.
  selection.grid = {{"temperature", {0.1, 0.1, 0.3}}};
  ev::RunOptions options;
  options.seeds = 3;
  const ev::Report report = ev::run_evaluation(log, ev::build_candidates(log, selection).value(), options).value();
  ASSERT_EQ(report.ranked.size(), 2u);
  EXPECT_EQ(report.identical, 1u);
  const ev::CandidateReport& reference = report.ranked[report.reference];
  EXPECT_TRUE(reference.reference);
  EXPECT_EQ(reference.index, 2u);
  EXPECT_FALSE(reference.lift_over_reference.has_value());
  const ev::CandidateReport& other = report.ranked[1 - report.reference];
  EXPECT_DOUBLE_EQ(other.lift_over_reference->value, other.estimates.snips.value - reference.estimates.snips.value);
  // Without the log's configuration among them, it is added last.
  selection.grid = {{"temperature", {0.1, 1.0}}};
  const ev::Report added = ev::run_evaluation(log, ev::build_candidates(log, selection).value(), options).value();
  ASSERT_EQ(added.ranked.size(), 3u);
  EXPECT_EQ(added.ranked[added.reference].index, 2u);
  EXPECT_EQ(added.ranked[added.reference].candidate.label, "log configuration");
}

TEST(CommonSeeds, AConfigurationsEstimateDoesNotDependOnItsCompanions) {
  const auto [among_three, beside_one] = check::companion_estimates(3000);
  EXPECT_FALSE(among_three.empty());
  EXPECT_EQ(among_three, beside_one);
}
