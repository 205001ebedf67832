/*
 * Maps a method and target to a route through two constant tables, and builds the text the engine
 * gets for routes that stand for one operation. find_route cuts off the query, tries the whole
 * path against the fixed routes, then splits what follows the engines prefix into engine name and
 * action. For a route of kind operation, the name it leaves in the route is the one
 * operation_request puts into the text, while after_of reads the query it set aside.
 */
#include "routes.h"

#include <array>
#include <cstdint>

#include "bv/tools_api.h"

namespace bv::serve {
namespace {

// One action below an engine's name. find_route stops at the first row whose action matches, so an
// action can stand in the table once, with one method.
struct EngineRoute {
  std::string_view action;
  std::string_view method;
  RouteKind kind;
  Scope scope;
};

// Every route under /v1/engines/{name}/, written once.
constexpr std::array<EngineRoute, 11> kEngineRoutes = {{
    {"requests", "POST", RouteKind::requests, Scope::write},
    {"choose", "POST", RouteKind::operation, Scope::write},
    {"feedback", "POST", RouteKind::operation, Scope::write},
    {"commit", "POST", RouteKind::operation, Scope::write},
    {"age", "POST", RouteKind::operation, Scope::write},
    {"inspect", "GET", RouteKind::operation, Scope::read},
    {"snapshot", "GET", RouteKind::operation, Scope::read},
    {"restore", "POST", RouteKind::restore, Scope::admin},
    {"batch", "POST", RouteKind::batch, Scope::write},
    {"log", "GET", RouteKind::log, Scope::read},
    {"configuration", "POST", RouteKind::configuration, Scope::admin},
}};

struct TopRoute {
  std::string_view path;
  std::string_view method;
  RouteKind kind;
  Scope scope;
};

constexpr std::array<TopRoute, 4> kTopRoutes = {{
    {"/healthz", "GET", RouteKind::healthz, Scope::none},
    {"/readyz", "GET", RouteKind::readyz, Scope::none},
    {"/metrics", "GET", RouteKind::metrics, Scope::read},
    {"/v1/backup", "POST", RouteKind::backup, Scope::admin},
}};

constexpr std::string_view kEnginesPrefix = "/v1/engines/";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// json_value_end finds where the first value stops; anything but whitespace after it, such as a
// second object, makes the body fail.
bool single_value(std::string_view body) {
  std::size_t end = json_value_end(body, 0);
  if (end == std::string_view::npos) return false;
  while (end < body.size() && is_space(body[end])) ++end;
  return end == body.size();
}

// For "/v1/engines/shop/log?after=5" the query is "after=5", the rest after the prefix is
// "shop/log", and the slash at 4 gives engine "shop" and action "log". Whether such an engine
// exists is not looked up here.
std::optional<Route> find_route(std::string_view method, std::string_view target, bool& wrong_method) {
  wrong_method = false;
  Route route;
  std::string_view path = target;
  if (const std::size_t mark = target.find('?'); mark != std::string_view::npos) {
    path = target.substr(0, mark);
    route.query = std::string(target.substr(mark + 1));
  }
  for (const TopRoute& top : kTopRoutes) {
    if (path != top.path) continue;
    if (method != top.method) {
      wrong_method = true;
      return std::nullopt;
    }
    route.kind = top.kind;
    route.scope = top.scope;
    return route;
  }
  if (!path.starts_with(kEnginesPrefix)) return std::nullopt;
  const std::string_view rest = path.substr(kEnginesPrefix.size());
  const std::size_t slash = rest.find('/');
  // An empty engine name or a missing action is an unknown route. A further slash stays in the
  // action, which then matches no row.
  if (slash == 0 || slash == std::string_view::npos) return std::nullopt;
  const std::string_view action = rest.substr(slash + 1);
  for (const EngineRoute& known : kEngineRoutes) {
    if (action != known.action) continue;
    if (method != known.method) {
      wrong_method = true;
      return std::nullopt;
    }
    route.kind = known.kind;
    route.scope = known.scope;
    route.engine = std::string(rest.substr(0, slash));
    if (known.kind == RouteKind::operation) route.operation = std::string(known.action);
    return route;
  }
  return std::nullopt;
}

// For "feedback", the body {"a":1} becomes {"op":"feedback","a":1}, and {} becomes
// {"op":"feedback"}. Putting "op" first lets operation_of read it without a parse.
std::optional<std::string> operation_request(std::string_view operation, std::string_view body) {
  std::size_t at = 0;
  while (at < body.size() && is_space(body[at])) ++at;
  std::string text = "{\"op\":\"" + std::string(operation) + "\"";
  if (at == body.size()) return text + "}";
  if (body[at] != '{' || !single_value(body)) return std::nullopt;
  std::size_t next = at + 1;
  while (next < body.size() && is_space(body[next])) ++next;
  // The members follow "op"; a body of no members closes at once.
  if (next < body.size() && body[next] != '}') text += ',';
  // Copies the body from behind its opening brace, so its own closing brace ends the new text.
  text.append(body.substr(at + 1));
  return text;
}

std::optional<std::uint64_t> after_of(std::string_view query) {
  if (query.empty()) return 0;
  constexpr std::string_view kAfter = "after=";
  // At most 18 digits are taken, so the sum below stays under 10^18 and cannot overflow 64 bits.
  // "after=" without a number is refused.
  if (!query.starts_with(kAfter) || query.size() == kAfter.size() || query.size() > kAfter.size() + 18) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : query.substr(kAfter.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace bv::serve
