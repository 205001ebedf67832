// The HTTP front: an Asio acceptor and one keep-alive loop per connection,
// Beast's parser and serializer, TCP_NODELAY, and the limits that keep a
// slow or hostile client from holding the service.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "http_message.h"

namespace bv::serve {

struct HttpLimits {
  std::size_t header_bytes = 16 * 1024;
  std::size_t body_bytes = 2 * 1024 * 1024;
  // A request's headers and body must arrive within this time, and an idle
  // keep-alive connection is closed after it.
  std::chrono::milliseconds read_time{10000};
  std::size_t connections = 1024;
};

class HttpServer {
 public:
  HttpServer(boost::asio::io_context& io, Handler handler, HttpLimits limits);
  // Binds and listens; port 0 picks a free one. Returns the bound port, or 0
  // with `error` set.
  std::uint16_t listen(const std::string& host, std::uint16_t port, std::string& error);
  // Stops accepting; open connections finish their current exchange.
  void stop_accepting();
  std::size_t open_connections() const { return open_->load(); }

 private:
  void accept();

  boost::asio::io_context& io_;
  Handler handler_;
  HttpLimits limits_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<std::atomic<std::size_t>> open_;
};

}  // namespace bv::serve
