/*
 * Filters requests by Host and Origin, then answers them itself or hands them on to the API's
 * handler. The handler built at the end holds one shared Dashboard, whose handle tries health
 * checks, source checks, assets, storage figures and evaluation routes in that order; what matches
 * none goes to api. Evaluation routes check the token's scope for the engine, and an apply also
 * needs the csrf value that page writes into an asset's marks. Slot data is read under the slot's
 * mutex and storage figures under the service's reader mutex, never both at once.
 */
#include "dashboard_front.h"

#include <openssl/rand.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

#include "assets.h"
#include "grid_query.h"
#include "bv/tools_api.h"
#include "service_errors.h"
#include "sqlite_statement.h"
#include "storage_figures.h"

namespace bv::serve {
namespace {

constexpr std::string_view kEnginesPrefix = "/v1/engines/";
constexpr std::string_view kEvaluations = "/evaluations";

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The name of a Host header or of an Origin's authority: "[::1]:8080" is
// "[::1]", "localhost:8080" is "localhost".
std::string host_name(std::string_view authority) {
  // Keeps the closing bracket. Without one, find gives npos and npos + 1 wraps to 0, so the name
  // is empty.
  if (authority.starts_with("[")) return lower(authority.substr(0, authority.find(']') + 1));
  return lower(authority.substr(0, authority.find(':')));
}

HttpReply reply_of(int status, std::string body, std::string_view type = "application/json") {
  HttpReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.content_type = std::string(type);
  return reply;
}

// Gives 24 random bytes as 48 hex digits, two per byte with the high half first: 0xa7 becomes a7.
std::string random_token() {
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();  // no randomness: nothing can be trusted
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Folds every byte's difference into diff instead of returning at the first mismatch, so the time
// taken does not tell how much of a guess was right. Only a difference in length returns early.
bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The entry that applies `config` with the engine's settings as they are.
std::string entry_with(const EngineSettings& settings, const std::string& config) {
  return "{\"commit_every_decisions\":" + std::to_string(settings.commit_every_decisions) +
         ",\"commit_every_seconds\":" + std::to_string(settings.commit_every_seconds) + ",\"config\":" + config +
         ",\"retention_snapshots\":" + std::to_string(settings.retention_snapshots) +
         ",\"snapshot_every_encounters\":" + std::to_string(settings.snapshot_every_encounters) +
         ",\"snapshot_every_seconds\":" + std::to_string(settings.snapshot_every_seconds) + "}";
}

// make_dashboard_handler fills this by position, so the order of the first five fields matters;
// csrf stays last and takes its default. The three references are not owned and must outlive the
// handler.
struct Dashboard {
  Service& service;
  const Tokens& tokens;
  Evaluations& evaluations;
  DashboardOptions options;
  Handler api;
  // Made once per Dashboard: a page loaded before a restart holds an old value, and its apply gets
  // 403 until it is reloaded.
  std::string csrf = random_token();

  // Gives 0 when the request may go on, otherwise the HTTP status to answer with. Without
  // tokens_required the result is 0 for every request.
  int refused(const HttpRequest& request, const std::string& engine, Scope scope) const {
    return options.tokens_required ? tokens.check(request.authorization, engine, scope) : 0;
  }

  HttpReply page(const Asset& asset) const {
    std::string body(asset.body);
    // The page's own values: the token against cross-site requests and
    // whether it must ask for a bearer token.
    const std::string marks[][2] = {{"{{csrf}}", csrf}, {"{{tokens}}", options.tokens_required ? "true" : "false"}};
    for (const auto& [mark, value] : marks) {
      // Searches from the start after each replacement, which ends only because neither value
      // contains its mark: the token is hex digits, the other is true or false.
      for (std::size_t at = body.find(mark); at != std::string::npos; at = body.find(mark)) {
        body.replace(at, mark.size(), value);
      }
    }
    HttpReply reply = reply_of(200, std::move(body), asset.content_type);
    // The body can carry this process's csrf value, and a stored copy could outlive it.
    reply.headers.emplace_back("Cache-Control", "no-store");
    reply.headers.emplace_back("X-Frame-Options", "DENY");
    reply.headers.emplace_back("Content-Security-Policy",
                               "default-src 'self'; style-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    return reply;
  }

  HttpReply engines(const HttpRequest& request) {
    if (const int status = refused(request, "", Scope::read); status != 0) {
      return service_error(status, status == 401 ? kNoToken : kBadToken);
    }
    std::string out = "[";
    for (auto& [name, slot] : service.slots()) {
      std::uint64_t lag = 0;
      {
        // Released before the reader mutex is taken, so a slow read of the store does not hold up
        // the engine.
        std::lock_guard lock(slot->mutex);
        // With next_seq at 101 the last number used is 100, and a snapshot at 90 leaves a lag of
        // 10.
        lag = slot->next_seq - 1 - slot->snapshot_seq;
      }
      StorageFigures figures;
      {
        std::lock_guard reading(service.reader_mutex());
        auto read = storage_figures(service.reader(), name);
        // One failed read gives up the whole list; a partial one is not sent.
        if (!read.ok()) return service_error(503, kStoreUnavailable);
        figures = read.value();
      }
      if (out.size() > 1) out += ',';
      out += "{\"log_bytes\":" + std::to_string(figures.log_bytes) +
             ",\"log_requests\":" + std::to_string(figures.log_requests) + ",\"name\":";
      append_json_string(out, name);
      out += ",\"snapshot_bytes\":" + std::to_string(figures.snapshot_bytes) +
             ",\"snapshot_lag\":" + std::to_string(lag) + ",\"snapshots\":" + std::to_string(figures.snapshots) + "}";
    }
    return reply_of(200, out + "]");
  }

  // POST …/evaluations?GRID, GET …/evaluations, GET …/evaluations/N and
  // POST …/evaluations/N/apply.
  void evaluation(const HttpRequest& request, EngineSlot& slot, std::string_view rest, std::string_view query,
                  const Respond& respond) {
    const bool post = request.method == "POST";
    if (rest.empty()) {
      if (const int status = refused(request, slot.name, post ? Scope::write : Scope::read); status != 0) {
        return respond(service_error(status, status == 401 ? kNoToken : kBadToken));
      }
      if (!post) return respond(reply_of(200, evaluations.list(slot.name)));
      GridQuery grid = read_grid(query);
      if (!grid.error.empty()) return respond(service_error(400, grid.error));
      const auto id = evaluations.start(slot.name, std::move(grid.grid), grid.seeds);
      if (!id) {
        HttpReply busy = service_error(503, "too many evaluations waiting: try again later");
        busy.headers.emplace_back("Retry-After", "5");
        return respond(std::move(busy));
      }
      return respond(reply_of(202, "{\"id\":" + std::to_string(*id) + "}"));
    }
    const bool apply = rest.ends_with("/apply");
    // rest begins with a slash: /12/apply has 9 characters, and 9 - 1 - 6 leaves the two of 12.
    // For /apply alone the subtraction wraps round to npos, number becomes the word apply and the
    // check below answers 404.
    const std::string number(rest.substr(1, rest.size() - 1 - (apply ? 6 : 0)));
    char* end = nullptr;
    const unsigned long long id = std::strtoull(number.c_str(), &end, 10);
    // strtoull stops at the first character it cannot use, so end must be at the terminator; 12/x
    // gives 404. An empty number is tested apart because end is at the terminator then too.
    if (number.empty() || *end != '\0') return respond(service_error(404, kUnknownRoute));
    // The two flags must agree: a GET of /12/apply and a POST to /12 both give 405.
    if (post != apply) return respond(service_error(405, kMethodNotAllowed));
    if (apply && service.draining.load()) return respond(service_error(503, kDraining));
    if (const int status = refused(request, slot.name, apply ? Scope::admin : Scope::read); status != 0) {
      return respond(service_error(status, status == 401 ? kNoToken : kBadToken));
    }
    if (apply && !same_token(request.csrf_token, csrf)) {
      return respond(service_error(403, "missing or wrong X-CSRF-Token"));
    }
    const auto job = evaluations.find(slot.name, id);
    if (!job) return respond(service_error(404, "no such evaluation"));
    if (!apply) return respond(reply_of(200, job_json(*job, true)));
    // pick is also empty while the job waits or runs and after it failed, so those get 409 as
    // well.
    if (job->pick.empty()) return respond(service_error(409, "the evaluation's verdict is not a pick"));
    EngineSettings settings;
    {
      // Copied out so that this lock is released before configure is called.
      std::lock_guard lock(slot.mutex);
      settings = slot.settings;
    }
    // The same road as POST …/configuration: the migrator carries the
    // learned cells over, in the service's process.
    service.configure(slot, entry_with(settings, job->pick), respond);
  }

  void handle(HttpRequest request, Respond respond) {
    // Health checks tell nothing and come from probes that name the
    // service as they like.
    if (request.target == "/healthz" || request.target == "/readyz") return api(std::move(request), std::move(respond));
    if (options.check_host && !allowed_host(request.host, options.allowed_hosts)) {
      return respond(service_error(421, "the Host header names another site"));
    }
    if (!allowed_origin(request.origin, request.host, options.allowed_hosts)) {
      return respond(service_error(403, "requests from another site's pages are refused"));
    }
    // target and query are views into request.target, so request may be moved away only once they
    // are no longer read.
    std::string_view target = request.target;
    std::string_view query;
    if (const std::size_t mark = target.find('?'); mark != std::string_view::npos) {
      query = target.substr(mark + 1);
      target = target.substr(0, mark);
    }
    if (const Asset* asset = find_asset(target)) {
      if (request.method != "GET") return respond(service_error(405, kMethodNotAllowed));
      return respond(page(*asset));
    }
    if (target == "/v1/dashboard/engines") {
      if (request.method != "GET") return respond(service_error(405, kMethodNotAllowed));
      return respond(engines(request));
    }
    if (target.starts_with(kEnginesPrefix)) {
      const std::string_view rest = target.substr(kEnginesPrefix.size());
      const std::size_t slash = rest.find('/');
      if (slash != std::string_view::npos && rest.substr(slash).starts_with(kEvaluations)) {
        const std::string_view tail = rest.substr(slash + kEvaluations.size());
        // The tail must be empty or begin with a slash, so /evaluationsX is left to the API. For
        // shop/evaluations/7 the engine is shop and the tail is /7.
        if (tail.empty() || tail.starts_with("/")) {
          EngineSlot* slot = service.find(std::string(rest.substr(0, slash)));
          if (slot == nullptr) return respond(service_error(404, kUnknownEngine));
          return evaluation(request, *slot, tail, query, respond);
        }
      }
    }
    api(std::move(request), std::move(respond));
  }
};

}  // namespace

// Compares the name without its port and without regard to case. Loopback names pass whatever
// allowed holds.
bool allowed_host(std::string_view host, const std::vector<std::string>& allowed) {
  // HTTP/1.1 requires the header; a request without it names no site.
  if (host.empty()) return true;
  const std::string name = host_name(host);
  // 127.x.y.z in digits and dots only: "127.0.0.1.attacker.example" is a name.
  const bool loopback_v4 = name.starts_with("127.") && name.find_first_not_of("0123456789.") == std::string::npos;
  if (name == "localhost" || name == "[::1]" || loopback_v4) return true;
  for (const std::string& known : allowed) {
    if (name == lower(known)) return true;
  }
  return false;
}

bool allowed_origin(std::string_view origin, std::string_view host, const std::vector<std::string>& allowed) {
  if (origin.empty()) return true;
  const std::size_t scheme = origin.find("://");
  if (scheme == std::string_view::npos) return false;  // "null" and the like: a page of no site
  const std::string_view authority = origin.substr(scheme + 3);
  if (lower(authority) == lower(host)) return true;
  // Behind a proxy the page's origin is the proxy's name, given by --allowed-host.
  const std::string name = host_name(authority);
  for (const std::string& known : allowed) {
    if (name == lower(known)) return true;
  }
  return false;
}

Handler make_dashboard_handler(Service& service, const Tokens& tokens, Evaluations& evaluations,
                               DashboardOptions options, Handler api) {
  // Shared so that copies of the returned handler use one Dashboard, and with it one csrf value.
  auto dashboard = std::make_shared<Dashboard>(Dashboard{service, tokens, evaluations, std::move(options), std::move(api)});
  return [dashboard](HttpRequest request, Respond respond) { dashboard->handle(std::move(request), std::move(respond)); };
}

}  // namespace bv::serve
