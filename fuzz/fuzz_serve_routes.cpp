// The service's request handling, in-process and without sockets: the
// handler the HTTP front uses, on a service of one engine "e" over a
// temporary database. The first byte picks the route (requests, choose,
// feedback, batch, configuration, restore, log?after=, commit), the second
// whether an Idempotency-Key goes with it and which, and the rest is the
// body (for the log, the text after "after=").
//
// Properties: every answer is one of the statuses the route can give, with a
// JSON body (the log: one JSON object a line, numbered in order); the
// service's own errors are {"error":MESSAGE,"status":STATUS} with the reply's
// status; an envelope's status is the one its outcome names (200 ok, 503 for
// the engine's retry messages, 422 otherwise); a 200 on /requests is the
// library's success envelope, a batch's 200 an array of envelopes, a
// configuration's 200 a report. Every 200 inputs the service is stopped and
// started again on its database, which must give back the same engine
// (inspection and snapshot byte for byte); then a fresh database is begun.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "front.h"
#include "fuzz_checks.h"
#include "service.h"
#include "startup.h"
#include "store.h"
#include "tokens.h"
#include "writer.h"

namespace {

using bv::Value;
using bv::fuzz::member;
using bv::serve::HttpReply;
using bv::serve::HttpRequest;

constexpr int kInputsPerService = 200;

constexpr std::string_view kConfig =
    R"({"roles":[{"id":"r","actions":["a","b","c"]},{"id":"s","actions":["x","y"]}],"contexts":["c1","c2"],)"
    R"("learning_rate":0.5,"exploration":0.1,"temperature":0.5,"decay":0.0,"max_update":1.0,"seed":7})";

enum class Answer { envelope, batch, report, log };

struct FuzzRoute {
  std::string_view action;
  std::string_view method;
  Answer answer;
};

constexpr FuzzRoute kRoutes[] = {
    {"requests", "POST", Answer::envelope},   {"choose", "POST", Answer::envelope},
    {"feedback", "POST", Answer::envelope},   {"batch", "POST", Answer::batch},
    {"configuration", "POST", Answer::report}, {"restore", "POST", Answer::envelope},
    {"log?after=", "GET", Answer::log},        {"commit", "POST", Answer::envelope},
};

// A service on its own database, as bv-serve starts one.
class Served {
 public:
  explicit Served(const std::string& path) {
    for (bv::serve::Store* store : {&writing_, &reading_}) {
      const bv::Status opened = store->open(path, bv::serve::SyncLevel::off);
      BV_CHECK(opened.ok(), opened.error().message);
    }
    writer_ = std::make_unique<bv::serve::Writer>(writing_, [](bv::serve::Store&) { return bv::Status{}; });
    service_ = std::make_unique<bv::serve::Service>(reading_, *writer_,
                                                    bv::serve::ServiceOptions{bv::serve::SyncLevel::off});
    bv::serve::FileEngine entry;
    entry.name = "e";
    entry.config = std::string(kConfig);
    entry.settings.snapshot_every_encounters = 3;
    entry.entry = "{\"config\":" + entry.config + ",\"snapshot_every_encounters\":3}";
    const bv::Status started = bv::serve::start_engines(*service_, writing_, {entry});
    BV_CHECK(started.ok(), started.error().message);
    handler_ = bv::serve::make_handler(*service_, tokens_, bv::serve::FrontOptions{});
  }
  // A clean stop, as bv-serve's SIGTERM makes one: the next start replays
  // what was logged after the engine's last snapshot and commits nothing.
  ~Served() {
    writer_->stop();
    const bv::Status stopped = bv::serve::finish_clean_stop(*service_, writing_);
    BV_CHECK(stopped.ok(), stopped.error().message);
  }
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;

  HttpReply send(HttpRequest request) {
    std::promise<HttpReply> answered;
    std::future<HttpReply> reply = answered.get_future();
    handler_(std::move(request), [&answered](HttpReply given) { answered.set_value(std::move(given)); });
    return reply.get();
  }
  HttpReply get(std::string_view action) {
    HttpRequest request;
    request.method = "GET";
    request.target = "/v1/engines/e/" + std::string(action);
    return send(std::move(request));
  }

 private:
  bv::serve::Store writing_;
  bv::serve::Store reading_;
  bv::serve::Tokens tokens_;
  std::unique_ptr<bv::serve::Writer> writer_;
  std::unique_ptr<bv::serve::Service> service_;
  bv::serve::Handler handler_;
};

std::string detail(std::string_view target, std::string_view body, const HttpReply& reply) {
  return std::string(target) + " " + std::to_string(reply.status) + " " + reply.body + " | body sent: " +
         std::string(body.substr(0, 300));
}

// Whether a body is the service's own error, {"error":MESSAGE,"status":STATUS},
// with the reply's status.
bool service_error(const Value& body, int status, const std::string& seen) {
  static constexpr std::string_view kKeys[] = {"error", "status"};
  if (!bv::fuzz::has_keys(body, kKeys)) return false;
  BV_CHECK(body.items[0].kind == Value::Kind::string && body.items[1].kind == Value::Kind::unsigned_integer &&
               body.items[1].unsigned_integer == static_cast<std::uint64_t>(status),
           seen);
  return true;
}

// An envelope with the status its outcome names.
void check_envelope(std::string_view envelope, int status, const std::string& seen) {
  const bv::fuzz::Envelope read = bv::fuzz::read_envelope(envelope);
  if (read.ok) {
    BV_CHECK(status == 200, seen);
    return;
  }
  const bool retry = read.error == "pending decision limit reached" ||
                     read.error == "encounter decision limit reached; commit required";
  BV_CHECK(status == (retry ? 503 : 422), seen);
}

void check_log(const HttpReply& reply, const std::string& seen) {
  BV_CHECK(reply.content_type == "application/x-ndjson", seen);
  std::uint64_t previous = 0;
  std::size_t at = 0;
  while (at < reply.body.size()) {
    const std::size_t end = reply.body.find('\n', at);
    BV_CHECK(end != std::string::npos, seen);
    bv::Result<Value> line = bv::read_json_value(std::string_view(reply.body).substr(at, end - at));
    BV_CHECK(line.ok() && line.value().kind == Value::Kind::object, seen);
    const Value* seq = member(line.value(), "seq");
    BV_CHECK(seq != nullptr && seq->kind == Value::Kind::unsigned_integer && seq->unsigned_integer > previous, seen);
    previous = seq->unsigned_integer;
    at = end + 1;
  }
}

// Checks the reply; true when it is an answer of the engine's road, which an
// Idempotency-Key keeps.
bool check_reply(const FuzzRoute& route, std::string_view target, std::string_view body, const HttpReply& reply) {
  const std::string seen = detail(target, body, reply);
  if (reply.status == 503) {
    bool advised = false;
    for (const auto& [name, value] : reply.headers) advised = advised || name == "Retry-After";
    BV_CHECK(advised, seen);
  }
  if (route.answer == Answer::log && reply.status == 200) {
    check_log(reply, seen);
    return false;
  }
  BV_CHECK(reply.content_type == "application/json", seen);
  bv::Result<Value> read = bv::read_json_value(reply.body);
  BV_CHECK(read.ok(), seen);
  if (service_error(read.value(), reply.status, seen)) {
    // A body that is no JSON (or holds a NUL byte) where one is needed, or
    // a configuration change the migrator refuses.
    BV_CHECK(reply.status == 400 || (reply.status == 409 && route.answer == Answer::report), seen);
    // The request route hands every other body to the library.
    if (route.action == "requests") BV_CHECK(body.find('\0') != std::string_view::npos, seen);
    return false;
  }
  switch (route.answer) {
    case Answer::envelope:
      check_envelope(reply.body, reply.status, seen);
      return reply.status != 503;
    case Answer::batch:
      BV_CHECK(reply.status == 200 && read.value().kind == Value::Kind::array, seen);
      for (const Value& item : read.value().items) {
        (void)bv::fuzz::read_envelope(bv::json_text(item));
      }
      // An empty batch is answered at once.
      return !read.value().items.empty();
    case Answer::report:
      BV_CHECK(reply.status == 200 && read.value().kind == Value::Kind::object && read.value().keys.size() == 1 &&
                   read.value().keys[0] == "report" && read.value().items[0].kind == Value::Kind::object,
               seen);
      return false;
    case Answer::log: break;
  }
  BV_CHECK(false, seen);
  return false;
}

struct Run {
  std::filesystem::path dir;
  std::string db;
  std::unique_ptr<Served> served;
  int inputs = 0;
  // The first answer given to each Idempotency-Key on this database.
  std::map<std::string, HttpReply> kept;
};

Run& run() {
  static Run* const state = [] {
    auto* made = new Run;
    made->dir = std::filesystem::temp_directory_path() / ("fuzz_serve_" + std::to_string(::getpid()));
    std::filesystem::create_directories(made->dir);
    made->db = (made->dir / "serve.db").string();
    // The database goes with the process; a crash leaves it to be looked at.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(run().dir, ignored);
    });
    return made;
  }();
  return *state;
}

void remove_database(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

// The engine started again from its database is the engine that ran.
void check_restart(Run& state) {
  const std::string inspection = state.served->get("inspect").body;
  const std::string snapshot = state.served->get("snapshot").body;
  state.served.reset();
  state.served = std::make_unique<Served>(state.db);
  BV_CHECK(state.served->get("inspect").body == inspection, inspection);
  BV_CHECK(state.served->get("snapshot").body == snapshot, snapshot);
  state.served.reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Run& state = run();
  if (!state.served) {
    remove_database(state.db);
    state.kept.clear();
    state.served = std::make_unique<Served>(state.db);
  }
  const FuzzRoute& route = kRoutes[data[0] % std::size(kRoutes)];
  const std::uint8_t flags = data[1];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);

  HttpRequest request;
  request.method = std::string(route.method);
  request.target = "/v1/engines/e/" + std::string(route.action);
  if (route.answer == Answer::log) {
    request.target += rest;
  } else {
    request.content_type = "application/json";
    request.body = std::string(rest);
  }
  if (flags & 1) request.idempotency_key = "key-" + std::to_string((flags >> 1) % 4);
  request.peer = "127.0.0.1";
  const std::string target = request.target;
  const std::string key = request.idempotency_key;
  const bool exchanged = route.answer == Answer::envelope || route.answer == Answer::batch;
  const HttpReply reply = state.served->send(std::move(request));
  const auto kept = exchanged && !key.empty() ? state.kept.find(key) : state.kept.end();
  // A repeated key gets the first answer again, whatever the route, unless
  // the request is answered before it reaches the engine: a body refused
  // (400) or an empty batch.
  const bool answered_at_once = reply.status == 400 || (route.answer == Answer::batch && reply.body == "[]");
  if (kept != state.kept.end() && !answered_at_once) {
    BV_CHECK(reply.status == kept->second.status && reply.body == kept->second.body, detail(target, rest, reply));
  } else if (check_reply(route, target, route.answer == Answer::log ? std::string_view() : rest, reply) &&
             !key.empty()) {
    state.kept.emplace(key, reply);
  }

  if (++state.inputs % kInputsPerService == 0) check_restart(state);
  return 0;
}
