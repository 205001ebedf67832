// Many connections on two engines at once, through the whole service: the
// HTTP front's threads, the engines' locks and the one writer. Run under
// ThreadSanitizer by scripts/sanitize.sh (the suite's name is Threads).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "bv/tools_api.h"
#include "checkpointer.h"
#include "front.h"
#include "http_server.h"
#include "service_fixture.h"

namespace bv::serve {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Each client alternates between the engines, which makes 8 * 60 = 480 choices, 240 for each
// engine. The count checked at the end needs kClients * kRounds to be even.
constexpr int kClients = 8;
constexpr int kRounds = 60;

struct Answer {
  unsigned status = 0;
  std::string body;
};

// One keep-alive connection of a client.
class Client {
 public:
  explicit Client(std::uint16_t port) : socket_(io_) {
    socket_.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }
  Answer post(const std::string& target, const std::string& body) {
    http::request<http::string_body> request{http::verb::post, target, 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, "application/json");
    request.body() = body;
    request.prepare_payload();
    http::write(socket_, request);
    http::response<http::string_body> response;
    // buffer_ lives as long as the connection, because a read may take in bytes beyond the
    // response it returns.
    http::read(socket_, buffer_, response);
    return Answer{response.result_int(), response.body()};
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  beast::flat_buffer buffer_;
};

// Reads decision_id from an answer whose first member is data, and gives 0 for anything else, an
// error answer included.
std::uint64_t decision_of(const std::string& body) {
  auto value = read_json_value(body);
  if (!value.ok() || value.value().keys.empty() || value.value().keys[0] != "data") return 0;
  const Value& data = value.value().items[0];
  for (std::size_t i = 0; i < data.keys.size(); ++i) {
    if (data.keys[i] == "decision_id") return data.items[i].unsigned_integer;
  }
  return 0;
}

// The clients choose, feed back and commit over HTTP while the writer groups their rows. Three
// things are then checked: no request failed, no engine gave one decision id twice, and an engine
// rebuilt from the database answers inspect as the live one did.
TEST(Threads, ManyConnectionsOnTwoEnginesLoseNothing) {
  const std::string path = testing::temp_db("threads.db");
  std::vector<FileEngine> engines;
  for (const char* name : {"e1", "e2"}) {
    FileEngine entry;
    entry.name = name;
    entry.config = testing::kConfig;
    entry.entry = std::string("{\"config\":") + testing::kConfig + "}";
    entry.settings.snapshot_every_encounters = 3;
    engines.push_back(entry);
  }
  std::string live[2];
  {
    Store writing;
    Store reading;
    ASSERT_TRUE(writing.open(path, SyncLevel::normal).ok());
    ASSERT_TRUE(reading.open(path, SyncLevel::normal).ok());
    // The service's threads as bv-serve runs them: checkpoints on their own
    // thread, a group's answers handed back to the HTTP threads.
    Checkpointer checkpointer;
    ASSERT_TRUE(checkpointer.open(path).ok());
    writing.hand_checkpoints_to([&checkpointer](int pages) { checkpointer.wal_grew(pages); });
    // Declared after the stores and the checkpointer, so it is destroyed before them and its
    // thread has ended by the time they go.
    Writer writer(writing, [](Store&) { return Status{}; });
    Service service(reading, writer, ServiceOptions{SyncLevel::normal});
    ASSERT_TRUE(start_engines(service, writing, engines).ok());
    Tokens tokens;
    asio::io_context io;
    writer.hand_back([&io](std::function<void()> work) { asio::post(io, std::move(work)); }, 4);
    HttpServer server(io, make_handler(service, tokens, FrontOptions{}), HttpLimits{});
    std::string error;
    // Port 0 lets the system pick a free one; the clients connect to the port returned.
    const std::uint16_t port = server.listen("127.0.0.1", 0, error);
    ASSERT_NE(port, 0) << error;
    std::vector<std::thread> pool;
    // io.run() returns once there is no work left, so these threads start after the server
    // listens.
    for (int i = 0; i < 4; ++i) pool.emplace_back([&io] { io.run(); });

    // One list for each client and engine, at c * 2 + engine, and one failure counter for each
    // client: no two threads write the same element, so no lock is needed.
    std::vector<std::vector<std::uint64_t>> ids(kClients * 2);
    std::vector<int> failures(kClients, 0);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        Client client(port);
        for (int round = 0; round < kRounds; ++round) {
          // Neighbouring clients start on different engines: client 3 in round 4 gives 7 % 2 = 1,
          // which is e2.
          const int engine = (c + round) % 2;
          const std::string base = "/v1/engines/e" + std::to_string(engine + 1);
          // Even clients send y to e1 and x to e2, odd clients the reverse, so each engine sees
          // both.
          const Answer chosen = client.post(base + "/requests", testing::choose(round % 2 ? "x" : "y"));
          if (chosen.status != 200) ++failures[c];
          const std::uint64_t id = decision_of(chosen.body);
          ids[c * 2 + engine].push_back(id);
          // Another client's commit may have discarded the decision first.
          const Answer fed = client.post(base + "/requests", testing::feedback(id, 0.5));
          if (fed.status != 200 && fed.body != "{\"error\":\"unknown, stale or already consumed decision\",\"ok\":false}") {
            ++failures[c];
          }
          // Rounds 19, 39 and 59, so three commits a client. These rounds are odd: even clients
          // commit on e2 and odd ones on e1, 12 commits on each.
          if (round % 20 == 19 && client.post(base + "/commit", "").status != 200) ++failures[c];
        }
      });
    }
    for (std::thread& client : clients) client.join();
    for (int c = 0; c < kClients; ++c) EXPECT_EQ(failures[c], 0) << "client " << c;
    for (int engine = 0; engine < 2; ++engine) {
      std::set<std::uint64_t> seen;
      for (int c = 0; c < kClients; ++c) {
        // Ids have to be unique within one engine only, hence a new set for each.
        for (const std::uint64_t id : ids[c * 2 + engine]) EXPECT_TRUE(seen.insert(id).second) << "id " << id;
      }
      EXPECT_EQ(seen.size(), static_cast<std::size_t>(kClients * kRounds / 2));
      Client reader(port);
      // Taken once every client is done and while the service still runs, so it shows the final
      // state to compare with the rebuilt one.
      live[engine] = reader.post("/v1/engines/e" + std::to_string(engine + 1) + "/requests", "[\"inspect\"]").body;
    }
    io.stop();
    for (std::thread& thread : pool) thread.join();
    // The pool has ended, so work posted to io would no longer run; without a hand-back, groups
    // still to be written report on the writer's thread. stop() then joins that thread, so
    // finish_clean_stop() does not share the connection with it.
    writer.hand_back({}, 1);
    writer.stop();
    ASSERT_TRUE(finish_clean_stop(service, writing).ok());
  }
  // What the database holds is what the clients were answered.
  Store store;
  ASSERT_TRUE(store.open(path, SyncLevel::normal).ok());
  for (int engine = 0; engine < 2; ++engine) {
    EngineSlot slot;
    slot.name = "e" + std::to_string(engine + 1);
    slot.config = testing::kConfig;
    // The slot starts with only a name and a configuration; the state that inspect shows has to
    // come from the database.
    ASSERT_TRUE(rebuild(slot, store).ok());
    EXPECT_EQ(slot.handle.request("[\"inspect\"]"), live[engine]);
  }
}

}  // namespace
}  // namespace bv::serve
