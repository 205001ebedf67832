// The database: its schema version, its rows, and an engine rebuilt from it
// byte for byte, also after the disk filled up under the writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>

#include "configuration.h"
#include "service.h"
#include "startup.h"
#include "store.h"
#include "writer.h"

namespace bv::serve {
namespace {

constexpr const char* kConfig =
    "{\"roles\":[{\"id\":\"r\",\"actions\":[\"a\",\"b\",\"c\"]}],\"contexts\":[\"x\",\"y\"],\"learning_rate\":0.5,"
    "\"exploration\":0.1,\"temperature\":0.5,\"decay\":0.0,\"max_update\":1.0,\"seed\":11}";

std::string temp_db(const char* name) {
  const auto dir = std::filesystem::temp_directory_path() / ("bv_serve_store_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / name;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  return path.string();
}

// A service on its own database, started from a file of one engine.
struct Fixture {
  explicit Fixture(const std::string& path, SyncLevel sync = SyncLevel::full) {
    EXPECT_TRUE(writing.open(path, sync).ok());
    EXPECT_TRUE(reading.open(path, sync).ok());
    writer = std::make_unique<Writer>(writing, [](Store&) { return Status{}; });
    service = std::make_unique<Service>(reading, *writer, ServiceOptions{sync});
    FileEngine entry;
    entry.name = "e";
    entry.config = kConfig;
    entry.entry = std::string("{\"config\":") + kConfig + "}";
    const Status started = start_engines(*service, writing, {entry});
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().message);
  }
  ~Fixture() { writer->stop(); }

  HttpReply send(const std::string& text, const std::string& key = {}) {
    std::promise<HttpReply> answer;
    service->exchange(*service->find("e"), {EngineRequest{text, std::nullopt}}, false, key,
                      [&](HttpReply reply) { answer.set_value(std::move(reply)); });
    return answer.get_future().get();
  }
  std::string snapshot() { return send("{\"op\":\"snapshot\"}").body; }

  Store writing;
  Store reading;
  std::unique_ptr<Writer> writer;
  std::unique_ptr<Service> service;
};

std::string choose(const char* context) {
  return std::string("{\"op\":\"choose\",\"role\":\"r\",\"context\":\"") + context +
         "\",\"allowed\":[\"a\",\"b\",\"c\"]}";
}
std::string feedback(std::uint64_t id, double reward) {
  return "[\"feedback\"," + std::to_string(id) + "," + std::to_string(reward) + ",true]";
}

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

}  // namespace
}  // namespace bv::serve
