// The log replayed on the typed API up to its last commit: the engine it
// leaves is the one bv.h leaves after the same requests, whatever their
// shapes, and an answer that differs anywhere stops the start at it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay.h"
#include "requests.h"
#include "service_fixture.h"

namespace bv::serve {
namespace {

using testing::choose;
using testing::feedback;
using testing::Fixture;
using testing::temp_db;

// Requests of every shape the service may log: plain chooses, chooses the
// plain reader leaves to the full one, refused chooses, feedback, ages, a
// text that is no request, commits and a restore of an earlier snapshot.
// More than one batch of the pipeline; the last requests follow the last
// commit.
void write_mixed_log(Fixture& fixture) {
  const std::vector<std::string> shapes = {
      choose("x"),
      choose("y"),
      "{\"op\":\"choose\",\"role\":\"r\",\"context\":\"\\u0078\",\"allowed\":[\"c\",\"a\"]}",
      "{\"op\":\"choose\",\"role\":\"r\",\"context\":\"y\",\"allowed\":[\"b\"],\"baseline\":true}",
      "[\"choose\",\"r\",\"x\",[\"a\",\"b\",\"c\"],false]",
      "{\"op\":\"choose\",\"role\":\"r\",\"context\":\"x\",\"allowed\":[\"z\"]}",
      "{\"op\":\"choose\",\"role\":\"r\",\"context\":\"x\",\"allowed\":[\"a\",\"a\"]}",
      "{\"op\":",
  };
  // No snapshot: the whole log is replayed.
  fixture.service->find("e")->settings.snapshot_every_encounters = 1000000;
  std::string saved;
  for (int round = 0; round < 160; ++round) {
    for (const std::string& text : shapes) fixture.send(text);
    const HttpReply decided = fixture.send(choose("x"));
    ASSERT_EQ(decided.status, 200);
    fixture.send(feedback(decision_id_of(decided.body), round % 3 == 0 ? 1.0 : 0.25));
    ASSERT_EQ(fixture.send("{\"op\":\"commit\"}").status, 200);
    if (round % 4 == 0) {
      ASSERT_EQ(fixture.send("{\"op\":\"age\",\"steps\":1}").status, 200);
    }
    if (round == 40) saved = std::string(envelope_data(fixture.service->find("e")->handle.request("{\"op\":\"snapshot\"}")));
    if (round == 90) {
      ASSERT_EQ(fixture.send("{\"op\":\"restore\",\"snapshot\":" + saved + "}").status, 200);
    }
  }
  for (int i = 0; i < 5; ++i) ASSERT_EQ(fixture.send(choose("y")).status, 200);
}

// An engine that has answered the log's requests up to `upto` through bv.h.
EngineHandle answered_through_bv(Store& store, std::uint64_t upto) {
  auto handle = EngineHandle::create(testing::kConfig);
  EXPECT_TRUE(handle.ok());
  EXPECT_TRUE(store
                  .requests_after("e", 0,
                                  [&](std::uint64_t seq, std::string_view request, std::string_view response) {
                                    EXPECT_EQ(handle.value().request(std::string(request)), response) << seq;
                                    return seq < upto;
                                  })
                  .ok());
  return std::move(handle).value();
}

std::uint64_t seq_of(Store& store, const char* where) {
  Statement find;
  EXPECT_TRUE(find.prepare(store.handle(), std::string("SELECT MIN(seq) FROM requests WHERE ") + where).ok());
  EXPECT_EQ(find.step(), SQLITE_ROW);
  return static_cast<std::uint64_t>(find.number(0));
}

TEST(StartupReplay, LeavesTheEngineThatBvLeavesAfterTheSameRequests) {
  const std::string path = temp_db("replay_mixed.db");
  std::string inspected;
  std::uint64_t pending = 0, next_decision_id = 0, next_seq = 0;
  {
    Fixture first(path, SyncLevel::off);
    write_mixed_log(first);
    EngineSlot& live = *first.service->find("e");
    inspected = live.handle.request("{\"op\":\"inspect\"}");
    pending = live.pending;
    next_decision_id = live.next_decision_id;
    next_seq = live.next_seq;
  }
  Store store;
  ASSERT_TRUE(store.open(path, SyncLevel::full).ok());
  const std::uint64_t last_commit = seq_of(store, "request = '{\"op\":\"commit\"}' AND seq > (SELECT MAX(seq) - 8 FROM requests)");

  // The typed part alone: up to the last commit, then the state of bv.h's engine there.
  EngineSlot typed_slot;
  typed_slot.name = "e";
  auto typed = replay_to_last_commit(typed_slot, store, testing::kConfig, nullptr, 0);
  ASSERT_TRUE(typed.ok()) << typed.error().message;
  ASSERT_TRUE(typed.value().has_value());
  EXPECT_EQ(typed.value()->last_seq, last_commit);
  EXPECT_EQ(typed.value()->replayed, last_commit);
  EngineHandle reference = answered_through_bv(store, last_commit);
  EXPECT_EQ(typed.value()->handle.request("{\"op\":\"snapshot\"}"), reference.request("{\"op\":\"snapshot\"}"));

  // The whole rebuild: the tail after the commit too, and the slot's counters.
  EngineSlot slot;
  slot.name = "e";
  slot.config = testing::kConfig;
  auto rebuilt = rebuild(slot, store);
  ASSERT_TRUE(rebuilt.ok()) << rebuilt.error().message;
  EXPECT_EQ(rebuilt.value().replayed, next_seq - 1);
  EXPECT_EQ(slot.handle.request("{\"op\":\"inspect\"}"), inspected);
  EXPECT_EQ(slot.pending, pending);
  EXPECT_EQ(slot.next_decision_id, next_decision_id);
  EXPECT_EQ(slot.next_seq, next_seq);
}

// A difference in a choose that a reading thread checks, in a request the
// engine's thread answers whole, or in a commit's inspection, is found
// there, with the pipeline's batches read ahead.
TEST(StartupReplay, RefusesTheFirstAnswerThatDiffersInEveryShape) {
  const std::string path = temp_db("replay_differs.db");
  {
    Fixture first(path, SyncLevel::off);
    write_mixed_log(first);
  }
  Store store;
  ASSERT_TRUE(store.open(path, SyncLevel::full).ok());
  const std::vector<std::uint64_t> altered = {
      seq_of(store, ("request = '" + choose("y") + "' AND seq > 1500").c_str()),
      seq_of(store, "request LIKE '%\\u0078%' AND seq > 700"),
      seq_of(store, "request LIKE '%age%' AND seq > 1100"),
      seq_of(store, "request LIKE '%commit%' AND seq > 300"),
  };
  for (const std::uint64_t seq : altered) {
    const std::string alter = "UPDATE requests SET response = response || ' ' WHERE seq = " + std::to_string(seq);
    ASSERT_EQ(sqlite3_exec(store.handle(), alter.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // A later difference too: the first is the one named.
    const std::string later = "UPDATE requests SET response = response || ' ' WHERE seq = " + std::to_string(seq + 40);
    ASSERT_EQ(sqlite3_exec(store.handle(), later.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    EngineSlot slot;
    slot.name = "e";
    slot.config = testing::kConfig;
    const auto refused = rebuild(slot, store);
    ASSERT_FALSE(refused.ok()) << seq;
    EXPECT_EQ(refused.error().message, differs_on_replay("e", seq).message);
    for (const std::uint64_t at : {seq, seq + 40}) {
      const std::string restore = "UPDATE requests SET response = rtrim(response, ' ') WHERE seq = " + std::to_string(at);
      ASSERT_EQ(sqlite3_exec(store.handle(), restore.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
  }
}

}  // namespace
}  // namespace bv::serve
