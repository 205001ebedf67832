/*
 * Takes an HTTP request from its arrival to the service, or to an answer given here. It first
 * takes a place in its client's share; then its route is found, its token checked against that
 * route, and the routes that need no engine answered. For most others the body becomes one or more
 * engine requests, which go to the service together. Respond is wrapped once, to give the share
 * back, so each path must call it or hand it on, and only once.
 */
#include "front.h"

#include <cctype>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "bv/tools_api.h"
#include "requests.h"
#include "routes.h"
#include "service_errors.h"

namespace bv::serve {
namespace {

constexpr std::string_view kJsonType = "application/json";

// Parameters after ';' and spaces before it are dropped, and case is ignored: "Application/JSON ;
// charset=utf-8" is cut to 17 characters, then to 16, and matches. A space in front is not
// dropped.
bool json_content(std::string_view type) {
  const std::string_view bare = type.substr(0, type.find(';'));
  if (bare.size() < kJsonType.size()) return false;
  std::size_t end = bare.size();
  while (end > 0 && bare[end - 1] == ' ') --end;
  if (end != kJsonType.size()) return false;
  for (std::size_t i = 0; i < end; ++i) {
    if (std::tolower(static_cast<unsigned char>(bare[i])) != kJsonType[i]) return false;
  }
  return true;
}

HttpReply json_reply(std::string body) {
  HttpReply reply;
  reply.body = std::move(body);
  return reply;
}

// Each client's requests in flight.
class Shares {
 public:
  bool take(const std::string& client, std::size_t share) {
    std::lock_guard lock(mutex_);
    std::size_t& count = in_flight_[client];
    if (count >= share) return false;
    ++count;
    return true;
  }
  void give_back(const std::string& client) {
    std::lock_guard lock(mutex_);
    const auto at = in_flight_.find(client);
    // An entry goes with its client's last request in flight, so that the map does not keep every
    // client ever seen.
    if (at != in_flight_.end() && --at->second == 0) in_flight_.erase(at);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::size_t> in_flight_;
};

HttpReply backup(Service& service, const std::string& dir) {
  if (dir.empty()) return service_error(404, kUnknownRoute);
  // The name is the service's own: no part of the request becomes a path.
  const std::string path = dir + "/bv-serve-" + std::to_string(std::time(nullptr)) + ".db";
  // Held for the whole copy, so others who take this mutex for the reader's connection wait until
  // it is done.
  std::lock_guard reading(service.reader_mutex());
  if (Status done = service.reader().backup_to(path); !done.ok()) return service_error(503, done.error().message);
  std::string body = "{\"backup\":";
  append_json_string(body, path);
  return json_reply(body + "}");
}

void handle(Service& service, const Tokens& tokens, const FrontOptions& options, HttpRequest request,
            Respond respond);

// A client over its share is answered 429; the share is given back with the answer.
void handle_in_share(Service& service, const Tokens& tokens, const FrontOptions& options,
                     const std::shared_ptr<Shares>& shares, HttpRequest request, Respond respond) {
  // Copied out, since the request is moved on below while the share is still to be given back.
  std::string client = options.tokens_required ? request.authorization : request.peer;
  if (!shares->take(client, options.client_share)) return respond(service_error(429, kOverShare));
  handle(service, tokens, options, std::move(request),
         [shares, client = std::move(client), respond = std::move(respond)](HttpReply reply) {
           // Before the answer goes out: a client at its limit may send its next request as soon
           // as it has this reply.
           shares->give_back(client);
           respond(std::move(reply));
         });
}

void handle(Service& service, const Tokens& tokens, const FrontOptions& options, HttpRequest request,
            Respond respond) {
  bool wrong_method = false;
  // The engine and the scope to check come from the route, so an unknown route is answered 404 or
  // 405 before any token is looked at.
  const auto route = find_route(request.method, request.target, wrong_method);
  if (!route) return respond(service_error(wrong_method ? 405 : 404, wrong_method ? kMethodNotAllowed : kUnknownRoute));
  if (options.tokens_required) {
    const int refused = tokens.check(request.authorization, route->engine, route->scope);
    if (refused != 0) return respond(service_error(refused, refused == 401 ? kNoToken : kBadToken));
  }
  switch (route->kind) {
    case RouteKind::healthz: return respond(json_reply("{\"status\":\"ok\"}"));
    // While draining the process is alive but takes no new work: healthz still says ok, readyz
    // does not.
    case RouteKind::readyz:
      if (service.draining.load()) return respond(service_error(503, kDraining));
      return respond(json_reply("{\"status\":\"ready\"}"));
    case RouteKind::metrics: {
      HttpReply reply = json_reply(service.metrics_text());
      reply.content_type = "text/plain; version=0.0.4";
      return respond(std::move(reply));
    }
    case RouteKind::backup: return respond(backup(service, options.backup_dir));
    default: break;
  }
  EngineSlot* slot = service.find(route->engine);
  if (slot == nullptr) return respond(service_error(404, kUnknownEngine));
  // Comes before the check for draining, so the log can still be read then.
  if (route->kind == RouteKind::log) {
    const auto after = after_of(route->query);
    if (!after) return respond(service_error(400, kBadQuery));
    return respond(service.log_after(*slot, *after));
  }
  if (service.draining.load()) return respond(service_error(503, kDraining));
  if (request.method == "POST" && !json_content(request.content_type)) return respond(service_error(415, kNotJson));
  // A C string ends at its first NUL byte: such a body is not the text sent.
  if (request.body.find('\0') != std::string::npos) return respond(service_error(400, kBadJson));
  if (route->kind == RouteKind::configuration) return service.configure(*slot, request.body, std::move(respond));
  std::vector<EngineRequest> texts;
  bool batch = false;
  switch (route->kind) {
    case RouteKind::requests: texts.push_back(EngineRequest{std::move(request.body), std::nullopt}); break;
    case RouteKind::operation: {
      auto text = operation_request(route->operation, request.method == "GET" ? std::string_view() : request.body);
      if (!text) return respond(service_error(400, kBadJson));
      texts.push_back(EngineRequest{std::move(*text), route->operation});
      break;
    }
    case RouteKind::restore:
      // The body is put inside a larger JSON text, so it must be one whole value: 1,"x":2 would
      // add a member to the request.
      if (!single_value(request.body)) return respond(service_error(400, kBadJson));
      texts.push_back(EngineRequest{"{\"op\":\"restore\",\"snapshot\":" + request.body + "}", "restore"});
      break;
    case RouteKind::batch: {
      const auto elements = split_batch(request.body);
      if (!elements) return respond(service_error(400, kBadBatch));
      // The elements are views; the texts, handed on below, need strings of their own.
      for (const std::string_view element : *elements) texts.push_back(EngineRequest{std::string(element), std::nullopt});
      // An empty batch is answered here with an empty array and never reaches the engine.
      if (texts.empty()) return respond(json_reply("[]"));
      batch = true;
      break;
    }
    default: return respond(service_error(404, kUnknownRoute));
  }
  service.exchange(*slot, std::move(texts), batch, request.idempotency_key, std::move(respond));
}

}  // namespace

Handler make_handler(Service& service, const Tokens& tokens, FrontOptions options) {
  auto shares = std::make_shared<Shares>();
  // Service and tokens are held by reference and must outlive the handler; the shares are held in
  // common by its copies and by each answer still to come.
  return [&service, &tokens, options = std::move(options), shares](HttpRequest request, Respond respond) {
    handle_in_share(service, tokens, options, shares, std::move(request), std::move(respond));
  };
}

}  // namespace bv::serve
