// bv-serve: engines behind HTTP, every change in an SQLite database before
// it is answered. See docs/serve.md.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "command_line.h"
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "checkpointer.h"
#include "dashboard_front.h"
#include "front.h"
#include "http_server.h"
#include "service.h"
#include "service_file.h"
#include "startup.h"
#include "store.h"
#include "tokens.h"
#include "writer.h"

namespace {

namespace asio = boost::asio;
using namespace bv::serve;

// An empty string means the option was not given: without service_file no engines come from a
// file, and a non-empty backup_to turns the run into a copy that then exits.
struct Flags {
  std::string service_file;
  std::string db;
  std::string host = "127.0.0.1";
  std::uint16_t port = 8080;
  std::string sync = "full";
  unsigned threads = 2;
  std::string token_file;
  std::string backup_dir;
  std::string backup_to;
  std::size_t max_connections = 1024;
  std::size_t client_share = 256;
  unsigned read_timeout_ms = 10000;
  std::int64_t answer_window = 24 * 60 * 60;
  bool hash_token = false;
  std::vector<std::string> allowed_hosts;
};

// Gives back 1 so that a caller can print the message and end with that exit status in one return
// statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "bv-serve: %s\n", message.c_str());
  return 1;
}

// Leaves `text` untouched when the file cannot be opened; otherwise replaces it with the whole
// content.
bool read_file(const std::string& path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream out;
  out << file.rdbuf();
  text = out.str();
  return true;
}

bool loopback(const std::string& host) {
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  return !ec && address.is_loopback();
}

// The oldest snapshots kept: the most that any engine asks for, all when
// one asks to keep the whole log.
std::uint64_t kept_snapshots(Service& service) {
  // Starts at 1, so one snapshot is kept even when there are no engines.
  std::uint64_t keep = 1;
  for (auto& [name, slot] : service.slots()) {
    // Zero means keep everything, yet it would lose to any other number in the max below, so it
    // ends the search: settings of 3 and 5 give 5, but 3 and 0 give 0.
    if (slot->settings.retention_snapshots == 0) return 0;
    keep = std::max(keep, slot->settings.retention_snapshots);
  }
  return keep;
}

// Waits for the answers in flight, then stops the loop; a connection kept
// open by its client is given a moment to take its last answer.
void drain(Service& service, HttpServer& server, asio::io_context& io, asio::steady_timer& timer, int waited) {
  timer.expires_after(std::chrono::milliseconds(10));
  timer.async_wait([&service, &server, &io, &timer, waited](boost::system::error_code) {
    // `waited` counts the 10 ms rounds in a row with nothing in flight, so open connections get
    // about one second (100 rounds). A round that finds an answer in flight sets the count back to
    // 0.
    const bool settled = service.in_flight.load() == 0;
    if (settled && (server.open_connections() == 0 || waited >= 100)) return io.stop();
    drain(service, server, io, timer, settled ? waited + 1 : 0);
  });
}

// Each run of the handler arms the next, so rounds never overlap on this timer. The chain ends
// when the timer is cancelled; the draining flag also ends it for a handler that was already
// queued, which a cancel no longer reaches.
void schedule_commits(Service& service, asio::steady_timer& timer) {
  timer.expires_after(std::chrono::milliseconds(100));
  timer.async_wait([&service, &timer](boost::system::error_code ec) {
    if (ec || service.draining.load()) return;
    for (auto& [name, slot] : service.slots()) service.commit_if_due(*slot);
    schedule_commits(service, timer);
  });
}

// Runs the service from checked flags to clean stop and returns the exit status. Flags, tokens and
// the service file are checked before the database is opened, and the engines are started before
// the port is, so no request meets an engine that is not ready.
int serve(const Flags& flags) {
  const auto sync = sync_level_of(flags.sync);
  if (!sync) return fail("--sync is full, normal or off");
  Tokens tokens;
  if (!flags.token_file.empty()) {
    if (bv::Status loaded = tokens.load(flags.token_file); !loaded.ok()) return fail(loaded.error().message);
  } else if (!loopback(flags.host)) {
    return fail("listening on " + flags.host + " needs --token-file: every route there needs a token");
  }
  std::vector<FileEngine> file;
  if (!flags.service_file.empty()) {
    std::string text;
    if (!read_file(flags.service_file, text)) return fail("cannot read " + flags.service_file);
    auto read = read_service_file(text);
    if (!read.ok()) return fail(flags.service_file + ": " + read.error().message);
    file = std::move(read).value();
  }
  // Two connections to one database: `writing` goes to the writer, the start and the final mark,
  // `reading` to the service and the --backup copy.
  Store writing;
  Store reading;
  if (bv::Status opened = writing.open(flags.db, *sync); !opened.ok()) return fail(opened.error().message);
  if (bv::Status opened = reading.open(flags.db, *sync); !opened.ok()) return fail(opened.error().message);
  // Done before the writer and the engines exist, so a copy starts no engine and opens no port.
  if (!flags.backup_to.empty()) {
    if (bv::Status done = reading.backup_to(flags.backup_to); !done.ok()) return fail(done.error().message);
    return 0;
  }
  Checkpointer checkpointer;
  if (bv::Status opened = checkpointer.open(flags.db); !opened.ok()) return fail(opened.error().message);
  writing.hand_checkpoints_to([&checkpointer](int pages) { checkpointer.wal_grew(pages); });
  // The service needs the writer, and the writer's pruning needs the service. The callback
  // therefore holds a reference to this pointer, which is filled in once the service exists; it
  // must not run before that.
  Service* served = nullptr;
  const std::int64_t window = flags.answer_window;
  Writer writer(writing, [&served, window](Store& store) {
    // The cutoff is now less the window: at 1700000000 with a window of 86400 it is 1699913600.
    // The snapshot count is worked out anew on each call, so changed engine settings take effect.
    return store.prune(static_cast<std::int64_t>(std::time(nullptr)) - window, kept_snapshots(*served));
  });
  Service service(reading, writer, ServiceOptions{*sync, flags.answer_window});
  served = &service;
  if (bv::Status started = start_engines(service, writing, file); !started.ok()) {
    writer.stop();
    return fail(started.error().message);
  }

  asio::io_context io;
  // Work that the writer hands back is posted to the loop, so it runs on the HTTP threads.
  writer.hand_back([&io](std::function<void()> work) { asio::post(io, std::move(work)); }, flags.threads);
  HttpLimits limits;
  limits.connections = flags.max_connections;
  limits.read_time = std::chrono::milliseconds(flags.read_timeout_ms);
  const bool tokens_required = !flags.token_file.empty() || !loopback(flags.host);
  Evaluations evaluations(service);
  std::vector<std::string> hosts = flags.allowed_hosts;
  // The listening address always counts as an allowed host, beside those named by --allowed-host.
  hosts.push_back(flags.host);
  Handler api = make_handler(service, tokens, FrontOptions{flags.backup_dir, tokens_required, flags.client_share});
  HttpServer server(io, make_dashboard_handler(service, tokens, evaluations, {hosts, tokens_required, loopback(flags.host)}, api), limits);
  std::string error;
  const std::uint16_t port = server.listen(flags.host, flags.port, error);
  if (port == 0) {
    writer.stop();
    return fail(error);
  }
  std::printf("bv-serve: listening on %s:%u\n", flags.host.c_str(), static_cast<unsigned>(port));
  // Standard output is buffered in full when it is a pipe or file; without the flush, a program
  // waiting to read the chosen port would wait on.
  std::fflush(stdout);

  // Two timers, because setting a new expiry on one cancels the waits pending on it.
  asio::steady_timer drain_timer(io);
  asio::steady_timer commit_timer(io);
  schedule_commits(service, commit_timer);
  asio::signal_set stop_signals(io, SIGTERM, SIGINT);
  stop_signals.async_wait([&](boost::system::error_code ec, int) {
    if (ec) return;
    // The flag is set first, so that a commit round about to start sees it; only then does
    // accepting stop and the drain begin, which ends in io.stop().
    service.draining.store(true);
    server.stop_accepting();
    commit_timer.cancel();
    drain(service, server, io, drain_timer, 0);
  });
  asio::signal_set reload_signal(io, SIGHUP);
  // A signal wait fires once, so the handler arms it again by calling this function, which must
  // outlive the loop. Without a token file SIGHUP is still caught, and so does not end the
  // process.
  std::function<void()> wait_reload = [&] {
    reload_signal.async_wait([&](boost::system::error_code ec, int) {
      if (ec) return;
      if (!flags.token_file.empty()) {
        const bv::Status loaded = tokens.load(flags.token_file);
        std::fprintf(stderr, "bv-serve: %s\n", loaded.ok() ? "tokens reloaded" : loaded.error().message.c_str());
      }
      wait_reload();
    });
  };
  wait_reload();

  std::vector<std::thread> threads;
  // This thread runs the loop too, so the count starts at 1: --threads 2 starts one more.
  for (unsigned i = 1; i < flags.threads; ++i) threads.emplace_back([&io] { io.run(); });
  io.run();
  for (std::thread& thread : threads) thread.join();
  // No thread runs the loop any more, so work posted to it would never run. The writer is stopped
  // next, before `writing` is used here for the final mark.
  writer.hand_back({}, 1);
  writer.stop();
  if (bv::Status marked = finish_clean_stop(service, writing); !marked.ok()) return fail(marked.error().message);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Flags flags;
  CLI::App app{"bv-serve: learning decision engines behind HTTP, durable in SQLite", "bv-serve"};
  bv::tools::prepare_command(app);
  app.add_option("--service", flags.service_file, "Service file: {\"engines\":{\"NAME\":{\"config\":CONFIG}}}");
  app.add_option("--db", flags.db, "SQLite database file (created when missing)");
  app.add_option("--host", flags.host, "Address to listen on")->capture_default_str();
  app.add_option("--port", flags.port, "Port to listen on; 0 picks a free one")->capture_default_str();
  app.add_option("--sync", flags.sync, "full, normal or off: what a power loss may lose (docs/serve.md)")
      ->capture_default_str();
  app.add_option("--threads", flags.threads, "HTTP threads")->capture_default_str()->check(bv::tools::whole_number(1, 256));
  app.add_option("--token-file", flags.token_file, "Bearer tokens' hashes and scopes, reloaded on SIGHUP");
  app.add_option("--backup-dir", flags.backup_dir, "Folder of the copies that POST /v1/backup makes");
  app.add_option("--backup", flags.backup_to, "Copy the database to FILE while it may be in use, and exit");
  app.add_option("--max-connections", flags.max_connections, "Open connections at most")->capture_default_str();
  app.add_option("--client-share", flags.client_share, "Requests in flight at most from one client (429 past it)")
      ->capture_default_str();
  app.add_option("--read-timeout-ms", flags.read_timeout_ms, "Time for a request's headers and body")
      ->capture_default_str();
  app.add_option("--idempotency-window", flags.answer_window, "Seconds an Idempotency-Key's answer is kept")
      ->capture_default_str();
  app.add_option("--allowed-host", flags.allowed_hosts,
                 "A host name that browsers may use for the service, as behind a proxy (repeatable)");
  app.add_flag("--hash-token", flags.hash_token, "Print the SHA-256 of the token read from standard input, and exit");
  if (const std::optional<int> status = bv::tools::parse_command(app, argc, argv)) return *status;
  // Handled before the --db check, so hashing needs no database. getline drops the newline, which
  // is thus not part of the hash.
  if (flags.hash_token) {
    std::string token;
    std::getline(std::cin, token);
    std::printf("%s\n", token_hash_hex(token).c_str());
    return 0;
  }
  if (flags.db.empty()) return fail("--db is required");
  return serve(flags);
}
