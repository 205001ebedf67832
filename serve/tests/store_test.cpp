// The database: its schema version, its rows, and an engine rebuilt from it
// byte for byte, also after the disk filled up under the writer.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "log/log_lines.h"
#include "log_text.h"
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
    const std::string newer = "PRAGMA user_version=" + std::to_string(kSchemaVersion + 1);
    ASSERT_EQ(sqlite3_exec(again.handle(), newer.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  Store newer;
  const Status opened = newer.open(path, SyncLevel::full);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().message, "the database's schema version " + std::to_string(kSchemaVersion + 1) +
                                        " is newer than this bv-serve's (" + std::to_string(kSchemaVersion) +
                                        "): use a newer bv-serve");
}

std::vector<std::string> run_texts(Store& store, std::string_view engine) {
  auto runs = store.runs(engine);
  EXPECT_TRUE(runs.ok());
  std::vector<std::string> out;
  for (const StoredRun& run : runs.value()) out.push_back(std::to_string(run.first_seq) + " " + run.config + " " + run.build);
  return out;
}

// Version 1 kept one run per first request; its runs come through the
// upgrade, and runs that begin at one request then follow each other.
TEST(Store, AVersionOneDatabaseKeepsItsRunsAndTakesSeveralAtOneRequest) {
  const std::string path = temp_db("version1.db");
  {
    Store store;
    ASSERT_TRUE(store.open(path, SyncLevel::full).ok());
    // The runs table as version 1 made it.
    ASSERT_EQ(sqlite3_exec(store.handle(),
                           "DROP TABLE runs;"
                           "CREATE TABLE runs(engine TEXT NOT NULL, first_seq INTEGER NOT NULL, config TEXT NOT NULL,"
                           " library TEXT NOT NULL, build TEXT NOT NULL, PRIMARY KEY(engine, first_seq)) WITHOUT ROWID;"
                           "INSERT INTO runs VALUES('e', 5, 'B', '1.0.0', 'old'), ('e', 1, 'A', '1.0.0', 'old'),"
                           " ('f', 1, 'F', '1.0.0', 'old');"
                           "PRAGMA user_version=1",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  Store store;
  const Status opened = store.open(path, SyncLevel::full);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(run_texts(store, "e"), (std::vector<std::string>{"1 A old", "5 B old"}));
  EXPECT_EQ(run_texts(store, "f"), (std::vector<std::string>{"1 F old"}));
  const struct {
    StoredRun run;
    std::vector<std::string> after;
  } steps[] = {
      // Changes with no request between: each keeps its run, a change back too.
      {{5, "C", "1.0.0", "new"}, {"1 A old", "5 B old", "5 C new"}},
      {{5, "B", "1.0.0", "new"}, {"1 A old", "5 B old", "5 C new", "5 B new"}},
      // A start in the last run's configuration before any request: that run, in the start's build.
      {{5, "B", "1.0.0", "newer"}, {"1 A old", "5 B old", "5 C new", "5 B newer"}},
      {{6, "B", "1.0.0", "newer"}, {"1 A old", "5 B old", "5 C new", "5 B newer", "6 B newer"}},
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(store.put_run("e", step.run).ok());
    EXPECT_EQ(run_texts(store, "e"), step.after) << step.run.config << " at " << step.run.first_seq;
  }
  EXPECT_EQ(run_texts(store, "f"), (std::vector<std::string>{"1 F old"}));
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

// Two changes with no request between, A -> B -> C: the log holds both, its
// lines numbered one after another through the headers, and a restart in C
// before any request adds no header of its own.
TEST(Store, ChangesWithNoRequestBetweenEachKeepTheirRun) {
  const std::string path = temp_db("changes.db");
  std::string wider = testing::kConfig;
  wider.replace(wider.find("\"c\"]"), 4, "\"c\",\"d\"]");
  std::string narrower = testing::kConfig;
  narrower.replace(narrower.find(",\"c\"]"), 5, "]");
  auto configure = [](Fixture& fixture, const std::string& config) {
    std::promise<HttpReply> answer;
    fixture.service->configure(*fixture.service->find("e"), "{\"config\":" + config + "}",
                               [&](HttpReply reply) { answer.set_value(std::move(reply)); });
    const HttpReply reply = answer.get_future().get();
    EXPECT_EQ(reply.status, 200) << reply.body;
  };
  {
    Fixture first(path);
    ASSERT_EQ(first.send(choose("x")).status, 200);
    ASSERT_EQ(first.send("{\"op\":\"commit\"}").status, 200);
    configure(first, wider);
    configure(first, narrower);
  }
  Fixture second(path);
  // The log's lines and the headers among them, after the line `after`.
  auto lines_after = [&](std::uint64_t after, std::vector<std::uint64_t>& seqs, std::vector<std::string>& headers) {
    auto text = log_text(second.reading, "e", after);
    ASSERT_TRUE(text.ok());
    std::istringstream lines(text.value());
    for (std::string line; std::getline(lines, line);) {
      seqs.push_back(decision_log::leading_seq(line));
      const auto config = line.find("\"config\":");
      if (config != std::string::npos) headers.push_back(line.substr(config + 9, line.size() - config - 10));
    }
  };
  // Before any request under them, the two changes end the log: header A,
  // requests 1 and 2, headers B and C.
  const struct {
    std::uint64_t after;
    std::vector<std::uint64_t> seqs;
    std::vector<std::string> headers;
  } ending[] = {
      {0, {1, 2, 3, 4, 5}, {testing::kConfig, wider, narrower}},
      {3, {4, 5}, {wider, narrower}},
      {4, {5}, {narrower}},
  };
  for (const auto& part : ending) {
    std::vector<std::uint64_t> seqs;
    std::vector<std::string> headers;
    lines_after(part.after, seqs, headers);
    EXPECT_EQ(seqs, part.seqs) << "after " << part.after;
    EXPECT_EQ(headers, part.headers) << "after " << part.after;
  }
  ASSERT_EQ(second.send("{\"op\":\"choose\",\"role\":\"r\",\"context\":\"x\",\"allowed\":[\"a\",\"b\"]}").status, 200);
  auto runs = second.reading.runs("e");
  ASSERT_TRUE(runs.ok());
  ASSERT_EQ(runs.value().size(), 3u);
  EXPECT_EQ(runs.value()[1].first_seq, 3u);
  EXPECT_EQ(runs.value()[1].config, wider);
  EXPECT_EQ(runs.value()[2].first_seq, 3u);
  EXPECT_EQ(runs.value()[2].config, narrower);
  // Lines: header A, requests 1 and 2, headers B and C, request 3.
  const struct {
    std::uint64_t after;
    std::vector<std::uint64_t> seqs;
    std::vector<std::string> headers;
  } parts[] = {
      {0, {1, 2, 3, 4, 5, 6}, {testing::kConfig, wider, narrower}},
      {3, {4, 5, 6}, {wider, narrower}},
      {4, {5, 6}, {narrower}},
      {5, {5, 6}, {narrower}},
  };
  for (const auto& part : parts) {
    std::vector<std::uint64_t> seqs;
    std::vector<std::string> headers;
    lines_after(part.after, seqs, headers);
    EXPECT_EQ(seqs, part.seqs) << "after " << part.after;
    EXPECT_EQ(headers, part.headers) << "after " << part.after;
  }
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
