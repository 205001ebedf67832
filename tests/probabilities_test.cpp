// Softmax with temperature and exploration, and the uniform baseline.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "bv/engine/engine.h"
#include "engine_fixtures.h"

namespace bv {
namespace {

// One pair whose actions carry the given scores.
Engine engine_with_scores(const std::vector<double>& scores, double temperature, double exploration) {
  // The scores alone fix the size of the engine: n scores give the single pair n actions named a0,
  // a1 and so on, and so a cell for each score.
  testing::Names actions;
  for (std::size_t i = 0; i < scores.size(); ++i) actions.push_back("a" + std::to_string(i));
  Config config = testing::one_pair_config(actions);
  config.temperature = temperature;
  config.exploration = exploration;
  Engine engine = testing::make_engine(config);
  // Scores go straight into the cells once the engine is built, so a test can use NaN or an
  // infinity without having to reach it through feedback.
  for (std::size_t i = 0; i < scores.size(); ++i) engine.cells[i].score = scores[i];
  return engine;
}

// Candidates are cell indices. Ascending order makes entry i of the result belong to scores[i].
std::vector<std::size_t> all_of(const Engine& engine) {
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < engine.cells.size(); ++i) indices.push_back(i);
  return indices;
}

// Entries are compared bit for bit, so the expected values are written as expressions in the same
// operation order as the softmax. In the first row the best score is 0.5, the other term is
// exp((0.0 - 0.5) / 0.5) = exp(-1), and exploration 0.1 over two candidates adds 0.05 to each. In
// the last row exploration 1 leaves the scores no weight, so each entry is a third.
TEST(Probabilities, SoftmaxBlendedWithExploration) {
  const double e1 = std::exp(-1.0);
  // This comes from (-1 - 1) / 0.01. It is about 1.4e-87, so 1 + e200 rounds to 1 while the
  // smaller share itself stays above zero.
  const double e200 = std::exp(-200.0);
  const struct {
    std::vector<double> scores;
    double temperature, exploration;
    std::vector<double> expected;
  } cases[] = {
      {{0.5, 0.0}, 0.5, 0.1, {0.9 / (1.0 + e1) + 0.05, 0.9 * e1 / (1.0 + e1) + 0.05}},
      {{1.0, -1.0}, 0.01, 0.0, {1.0 / (1.0 + e200), e200 / (1.0 + e200)}},
      // The same scores in the other order: the best one gets exactly exp(0).
      {{-1.0, 1.0}, 0.01, 0.0, {e200 / (e200 + 1.0), 1.0 / (e200 + 1.0)}},
      {{0.3, -0.7, 0.9}, 2.0, 1.0, {1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0}},
  };
  for (const auto& c : cases) {
    const Engine engine = engine_with_scores(c.scores, c.temperature, c.exploration);
    const std::vector<double> p = testing::probabilities_of(engine, all_of(engine), false);
    ASSERT_EQ(p.size(), c.expected.size());
    for (std::size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p[i], c.expected[i]) << "entry " << i;
  }
}

TEST(Probabilities, BlendsInTheFixedOperationOrder) {
  // Scores whose result shows any other order of multiply, divide and sum.
  const std::vector<double> scores = {-0.22, -0.05, -0.86};
  const Engine engine = engine_with_scores(scores, 2.0, 0.1);
  const std::vector<double> p = testing::probabilities_of(engine, all_of(engine), false);
  double e[3];
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) {
    // -0.05 is the highest of the three scores. Subtracting it first makes the largest exponent 0,
    // so no term can overflow.
    e[i] = std::exp((scores[i] - -0.05) / 2.0);
    // Floating-point addition is not associative, so the terms must be added in candidate order
    // for the last bit to agree.
    sum = sum + e[i];
  }
  ASSERT_EQ(p.size(), 3u);
  // The weight 0.9 multiplies before the division by the sum, and the uniform share is 0.1 times
  // the rounded 1/3, not 0.1 / 3.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i], (e[i] * 0.9) / sum + 0.1 * (1.0 / 3.0)) << "entry " << i;
}

// Every term written out, exp(0) of the best included, against the softmax,
// which takes the best score's term as 1 without the call: ties, a NaN
// passed over, an infinite or no finite best, zeros of both signs.
TEST(Probabilities, SameAsEveryTermWrittenOut) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> cases[] = {
      {0.5, 0.5, -0.1}, {nan, 0.2, -0.3}, {0.1, inf}, {-inf, -inf}, {nan, nan}, {-0.0, 0.0}, {0.7},
  };
  for (const std::vector<double>& scores : cases) {
    const Engine engine = engine_with_scores(scores, 0.5, 0.1);
    double m = -inf;
    // A NaN compares false and so never becomes m, and a tie keeps the earlier score. With {-0.0,
    // 0.0} m stays -0.0, both differences are zero and each entry comes to 0.45 + 0.05.
    for (double score : scores) m = score > m ? score : m;
    std::vector<double> e(scores.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < scores.size(); ++i) {
      // A NaN score, or inf - inf, makes its own term NaN, and the sum spreads that to every
      // entry. For {0.1, inf} the terms are 0 and NaN, so both expected values are NaN.
      e[i] = std::exp((scores[i] - m) / 0.5);
      sum += e[i];
    }
    const double share = 0.1 * (1.0 / static_cast<double>(scores.size()));
    const std::vector<double> p = testing::probabilities_of(engine, all_of(engine), false);
    ASSERT_EQ(p.size(), scores.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
      const double expected = (e[i] * 0.9) / sum + share;
      // NaN is unequal to itself, so an expected NaN is matched by kind and any other value
      // exactly.
      EXPECT_TRUE(std::isnan(expected) ? std::isnan(p[i]) : p[i] == expected)
          << "entry " << i << " of " << scores.size() << ": " << p[i] << " against " << expected;
    }
  }
}

TEST(Probabilities, TinyShareStaysPositive) {
  const Engine engine = engine_with_scores({1.0, -1.0}, 0.01, 0.0);
  EXPECT_GT(testing::probabilities_of(engine, all_of(engine), false)[1], 0.0);
}

// Equal scores get (1 - x) / 5 + x / 5 = 0.2 for any exploration x, but the intermediate steps
// round differently for each x, hence the tolerance.
TEST(Probabilities, EqualScoresAndSingleCandidateAreUniformUpToRounding) {
  const double explorations[] = {0.0, 0.1, 0.37, 1.0};
  for (double exploration : explorations) {
    const Engine engine = engine_with_scores({0.25, 0.25, 0.25, 0.25, 0.25}, 0.7, exploration);
    for (double p : testing::probabilities_of(engine, all_of(engine), false)) EXPECT_NEAR(p, 0.2, 1e-15);
    // This is the index of a cell, not a position in the result: the answer for cell 3 alone is
    // entry 0.
    const std::size_t one[] = {3};
    const std::vector<double> single = testing::probabilities_of(engine, one, false);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_NEAR(single[0], 1.0, 1e-15);
  }
}

// The last argument turns the baseline on. Without it the first entry would be about 0.7 + 0.1 =
// 0.8, so a baseline that looked at the scores would show clearly.
TEST(Probabilities, BaselineIsUniformWhateverTheScores) {
  const Engine engine = engine_with_scores({1.0, -1.0, 0.5}, 0.01, 0.3);
  const std::vector<double> p = testing::probabilities_of(engine, all_of(engine), true);
  ASSERT_EQ(p.size(), 3u);
  for (double value : p) EXPECT_EQ(value, 1.0 / 3.0);
}

// Entry i belongs to the i-th candidate given, not to cell i, so reversing the list must swap the
// two results.
TEST(Probabilities, FollowsCandidateOrderAndUsesOnlyCandidates) {
  const Engine engine = engine_with_scores({0.9, -0.2, 0.4}, 0.5, 0.2);
  const std::size_t forward[] = {0, 2};
  const std::size_t backward[] = {2, 0};
  const std::vector<double> f = testing::probabilities_of(engine, forward, false);
  const std::vector<double> b = testing::probabilities_of(engine, backward, false);
  ASSERT_EQ(f.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_NEAR(f[0], b[1], 1e-15);
  EXPECT_NEAR(f[1], b[0], 1e-15);
  // The cell left out plays no part in the normalisation.
  const double e = std::exp((0.4 - 0.9) / 0.5);
  // Two candidates share exploration 0.2, which gives 0.1 each. Had cell 1 been counted, the share
  // would be 0.2 / 3 and the sum would have a third term.
  EXPECT_EQ(f[0], 0.8 / (1.0 + e) + 0.1);
  EXPECT_NEAR(f[0] + f[1], 1.0, 1e-15);
}

// No candidates means no entries in either mode, not an error and not a division by the zero
// count.
TEST(Probabilities, EmptyCandidateListGivesEmptyVector) {
  const Engine engine = engine_with_scores({0.0}, 1.0, 0.5);
  EXPECT_TRUE(testing::probabilities_of(engine, {}, false).empty());
  EXPECT_TRUE(testing::probabilities_of(engine, {}, true).empty());
}

}  // namespace
}  // namespace bv
