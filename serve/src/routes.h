// The service's routes: which one a request's method and target name, and
// the request texts the convenience routes make for the engine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bv::serve {

enum class RouteKind {
  healthz,
  readyz,
  metrics,
  backup,
  requests,   // POST .../requests: the body is the request
  operation,  // POST .../choose, feedback, commit, age; GET .../inspect, snapshot
  restore,    // POST .../restore: the body is the snapshot
  batch,
  log,
  configuration,
};

// What each route needs of a token.
enum class Scope { none, read, write, admin };

struct Route {
  RouteKind kind = RouteKind::healthz;
  std::string engine;
  std::string operation;  // for RouteKind::operation
  std::string query;
  Scope scope = Scope::read;
};

// The route of a method and target, or nothing for an unknown route;
// `wrong_method` is set when the path is known but not with this method.
std::optional<Route> find_route(std::string_view method, std::string_view target, bool& wrong_method);

// The request text of a convenience route: the operation's fields as the
// body's object, with "op" put first; an empty body gives no fields.
// Nothing when the body is not an object.
std::optional<std::string> operation_request(std::string_view operation, std::string_view body);

// Whether the body is one JSON value and nothing but whitespace after it.
bool single_value(std::string_view body);

// The number N of a query "after=N" (an empty query is 0).
std::optional<std::uint64_t> after_of(std::string_view query);

}  // namespace bv::serve
