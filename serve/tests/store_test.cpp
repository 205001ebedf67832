// The database: its schema version, its rows, and an engine rebuilt from it
// byte for byte, also after the disk filled up under the writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service_fixture.h"

namespace bv::serve {
namespace {

using testing::choose;
using testing::feedback;
using testing::Fixture;
using testing::temp_db;

TEST(Store, SchemaIsMadeOnceAndANewerOneRefused) {
  const std::string path = temp_db("schema.db");
  {
    Store store;
    ASSERT_TRUE(store.open(path, SyncLevel::full).ok());
  }
  {
    Store again;
    ASSERT_TRUE(again.open(path, SyncLevel::normal).ok());
    ASSERT_EQ(sqlite3_exec(again.handle(), "PRAGMA user_version=2", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  Store newer;
  const Status opened = newer.open(path, SyncLevel::full);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().message, "the database's schema version 2 is newer than this bv-serve's (1): use a newer bv-serve");
}

TEST(Store, ARestartRebuildsTheEngineByteForByte) {
  const std::string path = temp_db("rebuild.db");
  std::string before;
  {
    Fixture first(path);
    // Two encounters, with a snapshot after each commit, then one left open.
    first.service->find("e")->settings.snapshot_every_encounters = 1;
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 5; ++i) {
        const HttpReply chosen = first.send(choose(i % 2 ? "x" : "y"));
        ASSERT_EQ(chosen.status, 200) << chosen.body;
        if (i != 4) {
          ASSERT_EQ(first.send(feedback(round * 5 + i + 1, 0.25 * i)).status, 200);
        }
      }
      if (round != 2) {
        ASSERT_EQ(first.send("{\"op\":\"commit\"}").status, 200);
      }
    }
    before = first.send("{\"op\":\"inspect\"}").body;
  }
  Fixture second(path);
  EXPECT_EQ(second.send("{\"op\":\"inspect\"}").body, before);
  // The decision still pending before the restart takes its feedback.
  EXPECT_EQ(second.send(feedback(15, 1.0)).status, 200);
  auto snapshot = second.reading.latest_snapshot("e");
  ASSERT_TRUE(snapshot.ok() && snapshot.value());
  EXPECT_GT(snapshot.value()->seq, 0u);
}

TEST(Store, RepeatedKeyGetsTheFirstAnswerAcrossARestart) {
  const std::string path = temp_db("keys.db");
  std::string first_answer;
  {
    Fixture first(path);
    first_answer = first.send(choose("x"), "key-1").body;
    EXPECT_EQ(first.send(choose("x"), "key-1").body, first_answer);
  }
  Fixture second(path);
  // The kept answers are read at start.
  EXPECT_EQ(second.send(choose("x"), "key-1").body, first_answer);
  EXPECT_NE(second.send(choose("x"), "key-2").body, first_answer);
}

TEST(Store, AFullDiskIsAnswered503AndNothingAnsweredIsLost) {
  const std::string path = temp_db("full.db");
  std::string answered_state;
  std::size_t refused = 0;
  {
    Fixture first(path);
    ASSERT_EQ(sqlite3_exec(first.writing.handle(), "PRAGMA max_page_count=40", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int i = 0; i < 400 && refused < 3; ++i) {
      const HttpReply reply = first.send(i % 3 == 2 ? std::string("{\"op\":\"commit\"}") : choose("y"));
      if (reply.status == 503) ++refused;
    }
    ASSERT_GT(refused, 0u);
    // The engine was rebuilt from what is stored: its state is what the
    // answered requests made.
    answered_state = first.send("{\"op\":\"inspect\"}").body;
  }
  Fixture second(path);
  EXPECT_EQ(second.send("{\"op\":\"inspect\"}").body, answered_state);
}

TEST(Store, RetentionKeepsTheLogAfterTheOldestKeptSnapshot) {
  const std::string path = temp_db("retention.db");
  std::string before;
  {
    Fixture first(path);
    first.service->find("e")->settings.snapshot_every_encounters = 1;
    for (int round = 0; round < 4; ++round) {
      ASSERT_EQ(first.send(choose("x")).status, 200);
      ASSERT_EQ(first.send("{\"op\":\"commit\"}").status, 200);
    }
    ASSERT_EQ(first.send(choose("y")).status, 200);
    before = first.send("{\"op\":\"inspect\"}").body;
  }
  {
    Store store;
    ASSERT_TRUE(store.open(path, SyncLevel::full).ok());
    // Snapshots after requests 2, 4, 6 and 8: the last two are kept, and the
    // log from request 7 on.
    ASSERT_TRUE(store.prune(0, 2).ok());
    std::vector<std::uint64_t> left;
    ASSERT_TRUE(store.requests_after("e", 0, [&](std::uint64_t seq, std::string_view, std::string_view) {
      left.push_back(seq);
      return true;
    }).ok());
    EXPECT_EQ(left, (std::vector<std::uint64_t>{7, 8, 9}));
  }
  Fixture second(path);
  EXPECT_EQ(second.send("{\"op\":\"inspect\"}").body, before);
}

TEST(Store, AConfigurationChangeOverTheApiOutlivesTheUnchangedFile) {
  const std::string path = temp_db("configure.db");
  std::string wider = testing::kConfig;
  wider.replace(wider.find("\"c\"]"), 4, "\"c\",\"d\"]");
  std::string before;
  {
    Fixture first(path);
    ASSERT_EQ(first.send(choose("x")).status, 200);
    ASSERT_EQ(first.send("{\"op\":\"commit\"}").status, 200);
    std::promise<HttpReply> answer;
    first.service->configure(*first.service->find("e"), "{\"config\":" + wider + "}",
                             [&](HttpReply reply) { answer.set_value(std::move(reply)); });
    const HttpReply reply = answer.get_future().get();
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_NE(reply.body.find("\"added\":[\"d\"]"), std::string::npos) << reply.body;
    before = first.send("{\"op\":\"inspect\"}").body;
  }
  // The same file as before: its entry did not change, so the API's stays.
  Fixture second(path);
  EXPECT_EQ(second.send("{\"op\":\"inspect\"}").body, before);
  EXPECT_EQ(second.service->find("e")->config, wider);
}

TEST(Store, AnotherBuildReplaysNothingAfterTheSnapshot) {
  const std::string path = temp_db("builds.db");
  {
    Fixture first(path);
    ASSERT_EQ(first.send(choose("x")).status, 200);
    ASSERT_EQ(first.send("{\"op\":\"commit\"}").status, 200);
    ASSERT_EQ(first.send(choose("x")).status, 200);
    // The log after the last snapshot, as an earlier build would have left it.
    ASSERT_EQ(sqlite3_exec(first.writing.handle(), "UPDATE runs SET build = '0123456789abcdef'", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
  }
  Store store;
  ASSERT_TRUE(store.open(path, SyncLevel::full).ok());
  EngineSlot slot;
  slot.name = "e";
  slot.config = testing::kConfig;
  auto rebuilt = rebuild(slot, store);
  ASSERT_FALSE(rebuilt.ok());
  EXPECT_NE(rebuilt.error().message.find("answered by library 1.0.0 (build 0123456789abcdef)"), std::string::npos)
      << rebuilt.error().message;
}

// The log is read in batches ahead of the replay: a difference in a later
// batch, or in the last row, stops the replay at that very request.
TEST(Store, AReplayRefusesTheFirstAnswerThatDiffers) {
  const std::string path = temp_db("differs.db");
  {
    Fixture first(path, SyncLevel::off);
    // Its own commits keep the decisions pending below the engine's limit.
    first.service->find("e")->settings.commit_every_decisions = 500;
    for (int i = 0; i < 1300; ++i) ASSERT_EQ(first.send(choose(i % 2 ? "x" : "y")).status, 200);
  }
  Store store;
  ASSERT_TRUE(store.open(path, SyncLevel::full).ok());
  auto rebuilt = [&] {
    EngineSlot slot;
    slot.name = "e";
    slot.config = testing::kConfig;
    return rebuild(slot, store);
  };
  const auto last = store.last_seq("e");
  ASSERT_TRUE(last.ok() && last.value() >= 1300u);
  const auto whole = rebuilt();
  ASSERT_TRUE(whole.ok()) << whole.error().message;
  EXPECT_EQ(whole.value().replayed, last.value());
  for (const std::uint64_t seq : {std::uint64_t{1100}, last.value()}) {
    const std::string altered = "UPDATE requests SET response = response || ' ' WHERE seq = " + std::to_string(seq);
    ASSERT_EQ(sqlite3_exec(store.handle(), altered.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    const auto refused = rebuilt();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message,
              "engine e: request " + std::to_string(seq) + " of the log answers differently on replay");
    const std::string restored = "UPDATE requests SET response = rtrim(response, ' ') WHERE seq = " + std::to_string(seq);
    ASSERT_EQ(sqlite3_exec(store.handle(), restored.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
}

TEST(Store, ACleanStopAtABoundaryStoresASnapshot) {
  const std::string path = temp_db("clean.db");
  {
    Fixture first(path);
    ASSERT_EQ(first.send(choose("x")).status, 200);
    ASSERT_EQ(first.send("{\"op\":\"commit\"}").status, 200);
    first.writer->stop();
    ASSERT_TRUE(finish_clean_stop(*first.service, first.writing).ok());
  }
  Store store;
  ASSERT_TRUE(store.open(path, SyncLevel::full).ok());
  auto snapshot = store.latest_snapshot("e");
  ASSERT_TRUE(snapshot.ok() && snapshot.value());
  EXPECT_EQ(snapshot.value()->seq, 2u);
}

}  // namespace
}  // namespace bv::serve
