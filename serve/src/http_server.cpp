/*
 * Accepts connections and runs each as a session that reads one request, hands it on and writes
 * its reply before it reads the next. Each session has a strand of its own, so its handlers never
 * overlap, though replies may come from any thread. The pending operation or the reply callback
 * holds the session; when neither is left it is destroyed and the count of open connections goes
 * down. Sessions refer to the server's handler and limits, so the server must outlive their work.
 */
#include "http_server.h"

#include <optional>
#include <utility>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "service_errors.h"

namespace bv::serve {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// One connection: read a request, hand it to the service, write the reply,
// and read the next while the client keeps the connection alive.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const Handler& handler, const HttpLimits& limits,
          std::shared_ptr<std::atomic<std::size_t>> open)
      : stream_(std::move(socket)), handler_(handler), limits_(limits), open_(std::move(open)) {}
  // Takes back the one that accept() added. The counter is shared, so a session destroyed after
  // the server can still do this.
  ~Session() { open_->fetch_sub(1); }

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

 private:
  void read() {
    // A parser reads one message, so each request gets a new one. buffer_ stays, since it may
    // already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits_.header_bytes));
    parser_->body_limit(limits_.body_bytes);
    // Covers the wait for the request as well as its reading, so a kept connection that stays
    // silent this long is closed.
    stream_.expires_after(limits_.read_time);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::body_limit) return refuse(413, kBodyTooLarge);
    if (ec == http::error::header_limit) return refuse(431, kHeadersTooLarge);
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || ec == asio::error::eof) {
      return close();
    }
    if (ec) return refuse(400, kMalformedRequest);
    // The service may take longer than read_time, and its reply must still find the connection
    // open.
    stream_.expires_never();
    auto message = parser_->release();
    keep_alive_ = message.keep_alive();
    HttpRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    request.content_type = std::string(message[http::field::content_type]);
    request.idempotency_key = std::string(message["Idempotency-Key"]);
    request.authorization = std::string(message[http::field::authorization]);
    request.host = std::string(message[http::field::host]);
    request.origin = std::string(message[http::field::origin]);
    request.csrf_token = std::string(message["X-CSRF-Token"]);
    request.body = std::move(message.body());
    beast::error_code peer_error;
    const auto peer = stream_.socket().remote_endpoint(peer_error);
    request.loopback_peer = !peer_error && peer.address().is_loopback();
    if (!peer_error) request.peer = peer.address().to_string();
    // The reply is written at once when it comes on a thread of the loop and
    // the connection's strand is free, as after a group commit; otherwise it
    // is queued on the strand.
    handler_(std::move(request), [self = shared_from_this()](HttpReply reply) {
      asio::dispatch(self->stream_.get_executor(),
                     [self, reply = std::move(reply)]() mutable { self->write(std::move(reply)); });
    });
  }

  // A request that cannot be read gets its status, and the connection ends.
  void refuse(int status, std::string_view message) {
    keep_alive_ = false;
    write(service_error(status, message));
  }

  void write(HttpReply reply) {
    // async_write returns before the bytes are sent, so the response lives on the heap and the
    // completion handler holds it.
    auto response = std::make_shared<http::response<http::string_body>>();
    response->result(static_cast<unsigned>(reply.status));
    response->version(11);
    response->set(http::field::content_type, reply.content_type);
    for (const auto& [name, value] : reply.headers) response->set(name, value);
    response->body() = std::move(reply.body);
    response->keep_alive(keep_alive_);
    // Comes after the body is set, as it takes Content-Length from the body's size.
    response->prepare_payload();
    stream_.expires_after(limits_.read_time);
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
                        if (ec || !self->keep_alive_) return self->close();
                        self->read();
                      });
  }

  void close() {
    beast::error_code ignored;
    // Ends the sending side before the close; an error does not matter, as the client may have
    // gone already.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  const Handler& handler_;
  const HttpLimits& limits_;
  std::shared_ptr<std::atomic<std::size_t>> open_;
  bool keep_alive_ = true;
};

}  // namespace

HttpServer::HttpServer(asio::io_context& io, Handler handler, HttpLimits limits)
    : io_(io),
      handler_(std::move(handler)),
      limits_(limits),
      acceptor_(io),
      open_(std::make_shared<std::atomic<std::size_t>>(0)) {}

// Gives the port bound, or 0 with the reason in error. With port 0 the system picks a free one,
// which is why the port is read back from the socket.
std::uint16_t HttpServer::listen(const std::string& host, std::uint16_t port, std::string& error) {
  beast::error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (ec) {
    error = "not an IP address: " + host;
    return 0;
  }
  const tcp::endpoint endpoint(address, port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
    return 0;
  }
  accept();
  return acceptor_.local_endpoint().port();
}

void HttpServer::stop_accepting() {
  // Closed on the loop, where accept()'s handler uses the acceptor, and not on the caller's
  // thread; the server must live until this has run.
  asio::post(acceptor_.get_executor(), [this] {
    beast::error_code ignored;
    acceptor_.close(ignored);
  });
}

void HttpServer::accept() {
  acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
    // Closing the acceptor ends the chain here; after any other error the next accept is still
    // started.
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (!ec) {
      // Only one accept is pending at a time, so no other session can be added between this check
      // and the count below: with a limit of 100 and 100 open, the next connection is closed.
      if (open_->load() >= limits_.connections) {
        beast::error_code ignored;
        socket.close(ignored);  // over the connection limit: refused at once
      } else {
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        open_->fetch_add(1);
        std::make_shared<Session>(std::move(socket), handler_, limits_, open_)->start();
      }
    }
    accept();
  });
}

}  // namespace bv::serve
