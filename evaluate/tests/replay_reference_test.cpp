// The replay, which runs its engine in-process, against a plain one that
// drives an engine through the C interface as a host does: every request in
// its usual form, a commit at every logged commit, each answer read in full.
// Every sum must be exactly the plain replay's.
#include <gtest/gtest.h>

#include <bv.h>
#include <bv_evaluate/replay.h>
#include <bv_evaluate/seeds.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "simulation.h"

namespace ev = bv::evaluate;
namespace check = bv::evaluate::check;

namespace {

// The response is copied before it is freed, so the caller owns what it gets. A null response
// becomes an empty string, which then fails the caller's check of the text.
std::string ask(BvEngine* engine, const std::string& request) {
  char* response = bv_engine_request(engine, request.c_str());
  std::string out = response == nullptr ? std::string() : std::string(response);
  bv_string_free(response);
  return out;
}

// The text after the first `key` in `text`.
const char* after(const std::string& text, const std::string& key) {
  // The pointer leads into text and is valid only as long as text is. A missing key fails the test
  // but still returns an empty string, so that the number parsers of the callers read 0 instead of
  // following a null pointer.
  const std::size_t at = text.find(key);
  EXPECT_NE(at, std::string::npos) << key << " in " << text;
  return at == std::string::npos ? "" : text.c_str() + at + key.size();
}

// Walks the log once, asks the engine for its own choice at each logged decision, and feeds back
// the logged reward only where the decision is accepted. What the engine learns thus depends on
// the earlier acceptances, and one differing decision could change all later sums.
ev::ReplayTotals plain_replay(const ev::DecisionLog& log, const ev::Candidate& candidate, ev::ReplaySeeds seeds) {
  bv::Config config = candidate.config;
  config.seed = seeds.engine;
  BvEngine* engine = bv_engine_new(bv::config_text(config).c_str());
  EXPECT_NE(engine, nullptr);
  // Counts decisions only, accepted or not, so each decision's coin depends on its place in the
  // log and not on what the engine chose.
  std::uint64_t event = 0;
  ev::ReplayTotals totals;
  std::uint32_t accepted_here = 0;
  for (const ev::Step& step : log.steps) {
    if (step.kind == ev::StepKind::commit) {
      EXPECT_EQ(ask(engine, R"({"op":"commit"})").rfind(R"({"data":)", 0), 0u);
      if (accepted_here > 0) ++totals.accepted_encounters;
      // An encounter with nothing accepted still enters the horizon, as a 0, but does not count as
      // an accepted encounter.
      totals.horizon.push_back(accepted_here);
      accepted_here = 0;
      continue;
    }
    if (step.kind == ev::StepKind::age) {
      // An age needs a clean boundary, so a commit goes first. It adds no horizon entry, as it
      // closes no logged encounter.
      ask(engine, R"({"op":"commit"})");
      ask(engine, R"({"op":"age","steps":)" + std::to_string(step.age_steps) + "}");
      continue;
    }
    const bv::Role& role = log.config.roles[step.role];
    std::string request = R"({"op":"choose","role":")" + role.id + R"(","context":")" +
                          log.config.contexts[step.context] + R"(","allowed":[)";
    for (std::size_t a = 0; a < role.actions.size(); ++a)
      if (step.allowed & (1u << a)) request += "\"" + role.actions[a] + "\",";
    // Turns the last comma into the closing bracket: "a","c", becomes "a","c"]. This relies on at
    // least one allowed action; otherwise it would overwrite the opening bracket.
    request.back() = ']';
    request += "}";
    const std::string response = ask(engine, request);
    const std::string& logged = role.actions[step.action];
    // The closing quote is part of the comparison, so an action whose name merely begins with the
    // logged one does not match.
    const bool chose_logged = std::string(after(response, R"({"data":{"action":")")).rfind(logged + "\"", 0) == 0;
    const std::uint64_t id = std::strtoull(after(response, R"("decision_id":)"), nullptr, 10);
    // The probability that this engine gives to the logged action, even when it chose another one.
    const double q = std::strtod(after(response, R"({"action":")" + logged + R"(","probability":)"), nullptr);

    // The weight and its sums cover every decision, accepted or not. With q = 0.25 and a logged
    // probability of 0.5, w is 0.5.
    const double w = q / step.probability;
    totals.sum_w += w;
    totals.sum_w2 += w * w;
    totals.sum_wr += w * step.reward;
    totals.sum_w2r += w * w * step.reward;
    totals.sum_w2r2 += w * w * step.reward * step.reward;
    // The chance of acceptance before the engine draws: q times the ratio below. With a smallest
    // probability of 0.1, q = 0.25 and a logged 0.5, it is 0.1 * 0.5 = 0.05, and the variance
    // grows by 0.05 * 0.95 = 0.0475.
    const double chance = log.smallest_probability * w;
    totals.expected_accepted += chance;
    totals.accepted_variance += chance * (1.0 - chance);
    const double coin = ev::event_coin(seeds.coin, event++);
    // Thins out actions that the logger favoured: a logged 0.5 with a smallest of 0.1 is kept for
    // coins below 0.2, while the rarest action has ratio 1 and is kept whatever the coin.
    const double ratio = log.smallest_probability / step.probability;
    const bool accepted = chose_logged && (ratio >= 1.0 || coin < ratio);
    if (!accepted) continue;
    totals.accepted.add(step.reward);
    ++accepted_here;
    char reward[32];
    // Seventeen significant digits bring a double back exactly, so the engine learns from the same
    // reward bits as the log holds.
    std::snprintf(reward, sizeof reward, "%.17g", step.reward);
    EXPECT_EQ(ask(engine, R"({"op":"feedback","decision_id":)" + std::to_string(id) + R"(,"reward":)" + reward +
                              R"(,"observed":true})"),
              R"({"data":{"accepted":true},"ok":true})");
  }
  // Covers a log that ends without a commit. Unlike at a commit, an open encounter with nothing
  // accepted adds no 0.
  if (accepted_here > 0) {
    ++totals.accepted_encounters;
    totals.horizon.push_back(accepted_here);
  }
  bv_engine_free(engine);
  return totals;
}

}  // namespace

TEST(Replay, GivesExactlyThePlainReplaysSums) {
  // With and without decay, on logs with many and with few encounters in
  // which nothing is accepted, with ages between some of them.
  for (const auto policy : {check::LoggingPolicy::uniform, check::LoggingPolicy::learned}) {
    check::LogPlan plan;
    plan.policy = policy;
    plan.logger = check::ParameterValues{0.5, 0.2, 0.3, 0.0, 1.0};
    plan.engine_seed = 3;
    plan.world_seed = 5;
    plan.decisions = 3000;
    ev::DecisionLog log = ev::read_log(check::simulate_log(check::shop_world(), plan)).value();
    // An age after every seventh commit, which needs a clean boundary.
    std::vector<ev::Step> steps;
    std::size_t commits = 0;
    for (const ev::Step& step : log.steps) {
      steps.push_back(step);
      // The count goes up only at commits, as && stops before it at other steps. The age thus
      // directly follows commits 7, 14 and so on.
      if (step.kind == ev::StepKind::commit && ++commits % 7 == 0) {
        ev::Step age;
        age.kind = ev::StepKind::age;
        age.age_steps = 2;
        steps.push_back(age);
      }
    }
    log.steps = std::move(steps);
    for (const double decay : {0.0, 0.01}) {
      ev::Selection selection;
      selection.base = {{"temperature", 0.1}, {"decay", decay}};
      const ev::Candidate candidate = ev::build_candidates(log, selection).value().front();
      // The seeds are derived after the ages were put in, and both replays of a round get the same
      // pair.
      for (const ev::ReplaySeeds& seeds : ev::derive_seeds(ev::log_digest(log), log.config.seed, 2)) {
        const auto fast = ev::replay(log, candidate, seeds, true);
        ASSERT_TRUE(fast.ok()) << fast.failure().message;
        const ev::ReplayTotals plain = plain_replay(log, candidate, seeds);
        const ev::ReplayTotals& got = fast.value();
        SCOPED_TRACE(std::string(check::policy_name(policy)) + ", decay " + std::to_string(decay));
        // Doubles are compared with EXPECT_EQ and no tolerance, so the order of additions and
        // multiplications in plain_replay matters: regrouping w * w * reward could change the last
        // bit.
        EXPECT_EQ(got.accepted.count, plain.accepted.count);
        EXPECT_EQ(got.accepted.sum, plain.accepted.sum);
        EXPECT_EQ(got.accepted.sum_of_squares, plain.accepted.sum_of_squares);
        EXPECT_EQ(got.accepted_encounters, plain.accepted_encounters);
        EXPECT_EQ(got.sum_w, plain.sum_w);
        EXPECT_EQ(got.sum_w2, plain.sum_w2);
        EXPECT_EQ(got.sum_wr, plain.sum_wr);
        EXPECT_EQ(got.sum_w2r, plain.sum_w2r);
        EXPECT_EQ(got.sum_w2r2, plain.sum_w2r2);
        EXPECT_EQ(got.expected_accepted, plain.expected_accepted);
        EXPECT_EQ(got.accepted_variance, plain.accepted_variance);
        EXPECT_EQ(got.horizon, plain.horizon);
      }
    }
  }
}
