// The benchmark's baseline: the service's own HTTP front and settings, with
// a handler that answers every request with one fixed envelope at once.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "http_server.h"

int main(int argc, char** argv) {
  // Counts main's own thread as well. An argument that is no number makes stoul throw.
  const unsigned threads = argc > 1 ? static_cast<unsigned>(std::stoul(argv[1])) : 2;
  boost::asio::io_context io;
  bv::serve::HttpServer server(
      io,
      [](bv::serve::HttpRequest, bv::serve::Respond respond) {
        bv::serve::HttpReply reply;
        reply.body = "{\"data\":{\"accepted\":true},\"ok\":true}";
        respond(std::move(reply));
      },
      bv::serve::HttpLimits{});
  std::string error;
  // Port 0 asks the system for a free port; a result of 0 means failure, with the reason in error.
  const auto port = server.listen("127.0.0.1", 0, error);
  if (port == 0) {
    std::fprintf(stderr, "noop: %s\n", error.c_str());
    return 1;
  }
  std::printf("bv-serve: listening on 127.0.0.1:%u\n", static_cast<unsigned>(port));
  // Piped stdout is block-buffered, so a reader waiting for the port needs this flush.
  std::fflush(stdout);
  boost::asio::signal_set stop(io, SIGTERM, SIGINT);
  stop.async_wait([&](boost::system::error_code, int) { io.stop(); });
  std::vector<std::thread> pool;
  // Starts at 1 because main runs the loop itself: 2 threads put one in the pool.
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
  io.run();
  for (std::thread& thread : pool) thread.join();
  return 0;
}
