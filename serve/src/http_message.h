// What the HTTP front hands to the service and gets back: plain records, so
// that the routes and the service know nothing of Beast.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bv::serve {

struct HttpRequest {
  std::string method;        // "GET", "POST", ...
  std::string target;        // path and query, as sent
  std::string content_type;  // empty when absent
  std::string idempotency_key;
  std::string authorization;
  std::string host;
  std::string origin;
  std::string csrf_token;  // X-CSRF-Token, which the dashboard's apply needs
  std::string body;
  bool loopback_peer = true;
  std::string peer;  // the client's address
};

struct HttpReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

// Called once with the reply, from any thread.
using Respond = std::function<void(HttpReply)>;
using Handler = std::function<void(HttpRequest, Respond)>;

}  // namespace bv::serve
