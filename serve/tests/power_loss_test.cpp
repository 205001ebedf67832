// A power loss under each sync level, on a file system that throws away
// every write not synced yet: what an answered request can lose, and that a
// decision id is never handed out twice.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bv/tools_api.h"
#include "lossy_vfs.h"
#include "service_fixture.h"

namespace bv::serve {
namespace {

using testing::choose;
using testing::feedback;
using testing::Fixture;

struct Driven {
  std::uint64_t answered = 0;      // requests answered as stored
  std::uint64_t largest_id = 0;    // the largest decision id handed out
};

std::uint64_t decision_of(const HttpReply& reply) {
  auto value = read_json_value(reply.body);
  if (!value.ok() || value.value().keys.empty() || value.value().keys[0] != "data") return 0;
  const Value& data = value.value().items[0];
  for (std::size_t i = 0; i < data.keys.size(); ++i) {
    if (data.keys[i] == "decision_id") return data.items[i].unsigned_integer;
  }
  return 0;
}

// Decisions, their feedback and commits until the power goes.
Driven drive(Fixture& fixture, int rounds) {
  Driven run;
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < 30; ++i) {
      const HttpReply chosen = fixture.send(choose(i % 2 ? "x" : "y"));
      EXPECT_EQ(chosen.status, 200) << chosen.body;
      const std::uint64_t id = decision_of(chosen);
      run.largest_id = std::max(run.largest_id, id);
      ++run.answered;
      if (i % 3 != 0) {
        EXPECT_EQ(fixture.send(feedback(id, 0.5)).status, 200);
        ++run.answered;
      }
    }
    EXPECT_EQ(fixture.send("{\"op\":\"commit\"}").status, 200);
    ++run.answered;
  }
  return run;
}

class PowerLoss : public ::testing::TestWithParam<SyncLevel> {};

TEST_P(PowerLoss, LosesOnlyWhatTheLevelAllowsAndNeverRepeatsAnId) {
  testing::install_lossy_vfs();
  const SyncLevel sync = GetParam();
  const std::string path = testing::temp_db(("power_" + std::string(sync_level_name(sync)) + ".db").c_str());
  Driven before;
  {
    testing::power_on();
    Fixture first(path, sync);
    before = drive(first, 8);
    first.writer->stop();
    testing::power_off();
  }
  testing::power_on();
  std::uint64_t kept = 0;
  {
    // What the disk kept, read before the service adds its own requests.
    Store store;
    ASSERT_TRUE(store.open(path, sync).ok());
    auto last = store.last_seq("e");
    ASSERT_TRUE(last.ok());
    kept = last.value();
  }
  {
    Fixture second(path, sync);
    // Every new decision's id lies beyond every id answered before.
    const HttpReply chosen = second.send(choose("x"));
    ASSERT_EQ(chosen.status, 200) << chosen.body;
    EXPECT_GT(decision_of(chosen), before.largest_id);
  }
  std::printf("power loss under --sync %s: %llu requests answered, %llu of them kept, %llu lost\n",
              std::string(sync_level_name(sync)).c_str(), static_cast<unsigned long long>(before.answered),
              static_cast<unsigned long long>(kept), static_cast<unsigned long long>(before.answered - kept));
  EXPECT_LE(kept, before.answered);
  // Under full everything answered was on the disk; under normal and off
  // at least the first decision, whose id block was synced with it.
  EXPECT_GE(kept, sync == SyncLevel::full ? before.answered : 1u);
}

INSTANTIATE_TEST_SUITE_P(Levels, PowerLoss, ::testing::Values(SyncLevel::full, SyncLevel::normal, SyncLevel::off),
                         [](const auto& info) { return std::string(sync_level_name(info.param)); });

}  // namespace
}  // namespace bv::serve
