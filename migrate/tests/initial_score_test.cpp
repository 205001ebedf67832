// Starting scores for added cells: the mean of their peers or a given value,
// each with one pseudo-sample, within the room the snapshot's counters leave.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

#include "bv_migrate/migrate.h"
#include "bv_migrate/options.h"
#include "config_text.h"
#include "trained_engines.h"

namespace bv::migrate::testing {
namespace {

// Encounters of choices over every (role, context) pair with every action
// allowed, each answered 1 or 0 by a coin whose bias depends on the action
// and the context: the engine learns scores in [0, 1] that differ.
std::string bernoulli_snapshot(const ConfigParts& parts, int encounters) {
  Engine engine = engine_of(parts.text());
  std::uint64_t state = 12345;
  const auto coin = [&](double p) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0 < p;
  };
  for (int e = 0; e < encounters; ++e) {
    for (const RoleParts& role : parts.roles) {
      for (std::size_t c = 0; c < parts.contexts.size(); ++c) {
        std::string allowed = "[";
        for (const std::string& action : role.actions) allowed += (allowed.size() > 1 ? ",\"" : "\"") + action + '"';
        allowed += ']';
        const Value decision =
            parsed(data_of(engine.get(), R"({"op":"choose","role":")" + role.id + R"(","context":")" +
                                             parts.contexts[c] + R"(","allowed":)" + allowed + "}"));
        const std::string& action = at(decision, "action").text;
        const std::size_t index = static_cast<std::size_t>(std::find(role.actions.begin(), role.actions.end(), action) -
                                                           role.actions.begin());
        const double bias = 0.15 + 0.7 * static_cast<double>(index) / static_cast<double>(role.actions.size()) +
                            0.05 * static_cast<double>(c);
        data_of(engine.get(), R"({"op":"feedback","decision_id":)" +
                                  std::to_string(at(decision, "decision_id").unsigned_integer) + R"(,"reward":)" +
                                  (coin(bias) ? "1" : "0") + R"(,"observed":true})");
      }
    }
    data_of(engine.get(), R"({"op":"commit"})");
  }
  return data_of(engine.get(), R"({"op":"snapshot"})");
}

Options starting_at(std::string_view text) {
  Options options;
  Result<InitialScore> score = parse_initial_score(text);
  EXPECT_TRUE(score.ok()) << text;
  if (score.ok()) options.initial_score = score.value();
  return options;
}

struct Probe {
  const char* name;
  int encounters;
};

// Right after a migration with the mean, each new action's probability lies
// between the lowest and the highest of its peers' in the same pair, and the
// other cells hold exactly what they held.
TEST(MigrateInitialScore, MeanStartsTheNewActionAmongItsPeers) {
  for (const Probe& probe : {Probe{"well used", 30}, Probe{"little used", 1}}) {
    SCOPED_TRACE(probe.name);
    const ConfigParts old_parts;
    ConfigParts parts;
    parts.roles[0].actions.push_back("games");
    parts.roles[1].actions.insert(parts.roles[1].actions.begin(), "ad0");
    const std::string old_snapshot = bernoulli_snapshot(old_parts, probe.encounters);
    Result<Migration> result = migrate(old_snapshot, parts.text(), starting_at("mean"));
    ASSERT_TRUE(result.ok()) << result.error().message;
    const Report& report = result.value().report;

    Engine engine = engine_of(parts.text());
    const Value inspection =
        parsed(data_of(engine.get(), R"({"op":"restore","snapshot":)" + result.value().snapshot + "}"));
    const Cells old_cells = cells_of(parsed(old_snapshot));
    std::size_t added = 0;
    std::uint64_t pseudo = 0;
    std::map<std::pair<std::string, std::string>, std::vector<double>> peers;
    std::map<std::pair<std::string, std::string>, std::vector<double>> newcomers;
    for (const Value& cell : at(inspection, "cells").items) {
      const CellKey key{at(cell, "role").text, at(cell, "context").text, at(cell, "action").text};
      const auto pair = std::make_pair(std::get<0>(key), std::get<1>(key));
      const double probability = at(cell, "probability").real;
      const auto old = old_cells.by_identity.find(key);
      if (old == old_cells.by_identity.end()) {
        ++added;
        pseudo += at(cell, "samples").unsigned_integer;
        newcomers[pair].push_back(probability);
        continue;
      }
      peers[pair].push_back(probability);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(at(cell, "score").real), old->second.score_bits);
      EXPECT_EQ(at(cell, "samples").unsigned_integer, old->second.samples);
    }
    EXPECT_EQ(added, 6u);
    EXPECT_EQ(report.added_cells.size(), added);
    EXPECT_EQ(report.pseudo_samples, pseudo);
    ASSERT_GT(pseudo, 0u);
    for (const auto& [pair, probabilities] : newcomers) {
      SCOPED_TRACE(pair.first + "/" + pair.second);
      const auto [lowest, highest] = std::minmax_element(peers[pair].begin(), peers[pair].end());
      for (double probability : probabilities) {
        EXPECT_GE(probability, *lowest);
        EXPECT_LE(probability, *highest);
      }
    }
    const std::uint64_t old_next = at(parsed(old_snapshot), "next_decision_id").unsigned_integer;
    EXPECT_EQ(at(parsed(result.value().snapshot), "next_decision_id").unsigned_integer, old_next + pseudo);
    EXPECT_EQ(report.next_decision_id, old_next + pseudo);
  }
}

// A snapshot of the base configuration written out: every cell with the
// given score, a sample where it is not 0, and the counters given.
std::string made_snapshot(double score, std::uint64_t samples, std::uint64_t encounter, std::uint64_t next_id) {
  const ConfigParts parts;
  std::string cells;
  for (const RoleParts& role : parts.roles)
    for (const std::string& context : parts.contexts)
      for (const std::string& action : role.actions)
        cells += std::string(cells.empty() ? "" : ",") + R"({"action":")" + action + R"(","context":")" + context +
                 R"(","role":")" + role.id + R"(","samples":)" + std::to_string(samples) + R"(,"score":)" +
                 format_double(score) + "}";
  return R"({"cells":[)" + cells + R"(],"config":)" + parts.text() + R"(,"encounter":)" + std::to_string(encounter) +
         R"(,"next_decision_id":)" + std::to_string(next_id) + R"(,"rng_state":"0000000000000007","version":1})";
}

struct StartCase {
  const char* name;
  std::string snapshot;
  std::string initial;
  double score;           // every added cell's
  std::uint64_t samples;  // every added cell's
};

TEST(MigrateInitialScore, AddedCellsStartAsAsked) {
  ConfigParts parts;
  parts.roles[0].actions.push_back("games");
  // Three peers at 0.1 each: their sum's rounding must not lift the mean above them.
  const std::string tenths = made_snapshot(0.1, 1, 1, 16);
  const std::string fresh = made_snapshot(0.0, 0, 0, 1);
  const StartCase cases[] = {
      {"value", tenths, "-0.25", -0.25, 1},
      {"mean of equal peers", tenths, "mean", 0.1, 1},
      {"zero needs no sample", tenths, "0", 0.0, 0},
      {"negative zero is zero", tenths, "-0.0", 0.0, 0},
      // A fresh snapshot's peers are all at 0: so is their mean, and it needs
      // no pseudo-sample.
      {"mean on a fresh snapshot", fresh, "mean", 0.0, 0},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Migration> result = migrate(c.snapshot, parts.text(), starting_at(c.initial));
    ASSERT_TRUE(result.ok()) << result.error().message;
    const Report& report = result.value().report;
    ASSERT_EQ(report.added_cells.size(), 3u);
    for (const AddedCell& cell : report.added_cells) {
      EXPECT_EQ(cell.action, "games");
      EXPECT_EQ(std::bit_cast<std::uint64_t>(cell.score), std::bit_cast<std::uint64_t>(c.score));
      EXPECT_EQ(cell.samples, c.samples);
    }
    EXPECT_EQ(report.pseudo_samples, 3 * c.samples);
    const Cells cells = cells_of(parsed(result.value().snapshot));
    EXPECT_EQ(cells.by_identity.at({"home", "night", "games"}),
              (LearnedCell{std::bit_cast<std::uint64_t>(c.score), c.samples}));
  }
}

// A context that is new has no carried peers to take a mean of.
TEST(MigrateInitialScore, MeanLeavesAPairWithoutPeersUnobserved) {
  ConfigParts parts;
  parts.contexts.push_back("weekend");
  parts.roles[0].actions.push_back("games");
  Result<Migration> result = migrate(made_snapshot(0.5, 2, 1, 40), parts.text(), starting_at("mean"));
  ASSERT_TRUE(result.ok()) << result.error().message;
  for (const AddedCell& cell : result.value().report.added_cells) {
    SCOPED_TRACE(cell.context + "/" + cell.action);
    EXPECT_EQ(cell.samples, cell.context == "weekend" ? 0u : 1u);
    EXPECT_EQ(cell.score, cell.context == "weekend" ? 0.0 : 0.5);
  }
  EXPECT_EQ(result.value().report.pseudo_samples, 3u);
  EXPECT_NE(
      report_text(result.value().report).find("added cell `home`/`morning`/`games`: score 0.5 with 1 pseudo-sample\n"),
      std::string::npos);
  EXPECT_NE(report_text(result.value().report).find("added cell `home`/`weekend`/`games`: unobserved\n"),
            std::string::npos);
}

// Restore takes at most encounter × 4096 samples: a fresh snapshot has no
// room for a pseudo-sample, and neither has one whose samples fill it.
TEST(MigrateInitialScore, RefusedWhereTheSnapshotHasNoRoom) {
  ConfigParts parts;
  parts.roles[0].actions.push_back("games");
  // 15 cells; samples 273 each make 4095, one short of one encounter's room.
  const std::string full = made_snapshot(0.5, 273, 1, 5000);
  struct Case {
    const char* name;
    std::string snapshot;
    std::string initial;
    std::string message;
  };
  const Case cases[] = {
      {"fresh", made_snapshot(0.0, 0, 0, 1), "0.5",
       "the initial score needs 3 pseudo-samples (one for each added cell that starts at a score other than 0), "
       "but a snapshot at encounter 0 may hold at most 0 x 4096 = 0 samples, and its carried cells hold 0: "
       "restore would refuse it; migrate a snapshot taken after more encounters, or leave the added cells "
       "unobserved"},
      {"full", full, "mean",
       "the initial score needs 3 pseudo-samples (one for each added cell that starts at a score other than 0), "
       "but a snapshot at encounter 1 may hold at most 1 x 4096 = 4096 samples, and its carried cells hold "
       "4095: restore would refuse it; migrate a snapshot taken after more encounters, or leave the added cells "
       "unobserved"},
      {"counter", made_snapshot(0.5, 1, 1, 9007199254740990), "0.5",
       "the initial score needs 3 pseudo-samples (one for each added cell that starts at a score other than 0), "
       "and the decision counter has no room for them"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Migration> result = migrate(c.snapshot, parts.text(), starting_at(c.initial));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, c.message);
  }
  // Without a starting score the same snapshots migrate.
  for (const Case& c : cases) EXPECT_TRUE(migrate(c.snapshot, parts.text(), Options{}).ok()) << c.name;
}

}  // namespace
}  // namespace bv::migrate::testing
