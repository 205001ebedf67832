// A service on a database of its own, started from a file of one engine
// "e", driven in-process: the store's tests and the power-loss test share it.
#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "service.h"
#include "startup.h"
#include "store.h"
#include "writer.h"

namespace bv::serve::testing {

// Store tests derive wider and narrower configurations by searching this text for the end of the
// action list, so "c" must stay the last action and the spacing must not change.
inline constexpr const char* kConfig =
    "{\"roles\":[{\"id\":\"r\",\"actions\":[\"a\",\"b\",\"c\"]}],\"contexts\":[\"x\",\"y\"],\"learning_rate\":0.5,"
    "\"exploration\":0.1,\"temperature\":0.5,\"decay\":0.0,\"max_update\":1.0,\"seed\":11}";

// Removes an earlier database along with its -wal and -shm files, since SQLite could otherwise
// recover old pages from a leftover WAL. A test that restarts on the same data must reuse the
// returned path, because a second call deletes it.
inline std::string temp_db(const char* name) {
  const auto dir = std::filesystem::temp_directory_path() / ("bv_serve_store_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / name;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  return path.string();
}

// A service on its own database, started from a file of one engine.
struct Fixture {
  // The stores open first, then the writer takes one and the service takes the other with the
  // writer. On a path that already holds a log, start_engines brings the engine back from it.
  explicit Fixture(const std::string& path, SyncLevel sync = SyncLevel::full) {
    for (Store* store : {&writing, &reading}) {
      const Status opened = store->open(path, sync);
      EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message);
    }
    writer = std::make_unique<Writer>(writing, [](Store&) { return Status{}; });
    service = std::make_unique<Service>(reading, *writer, ServiceOptions{sync});
    FileEngine entry;
    entry.name = "e";
    entry.config = kConfig;
    entry.entry = std::string("{\"config\":") + kConfig + "}";
    const Status started = start_engines(*service, writing, {entry});
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().message);
  }
  // Stops the writer while the service and stores still exist; members are destroyed in reverse
  // order, the service first. Some tests have already called stop() by then, so it must bear a
  // second call.
  ~Fixture() { writer->stop(); }

  HttpReply send(const std::string& text, const std::string& key = {}) {
    // The callback refers to this local promise, which is valid because send waits for the answer
    // before returning.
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

inline std::string choose(const char* context) {
  return std::string("{\"op\":\"choose\",\"role\":\"r\",\"context\":\"") + context +
         "\",\"allowed\":[\"a\",\"b\",\"c\"]}";
}
// std::to_string prints six decimals, so a reward of 0.25 is sent as 0.250000.
inline std::string feedback(std::uint64_t id, double reward) {
  return "[\"feedback\"," + std::to_string(id) + "," + std::to_string(reward) + ",true]";
}

}  // namespace bv::serve::testing
