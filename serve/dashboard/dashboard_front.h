// The dashboard in front of the service's own handler: every request's Host
// and Origin checked (a loopback dashboard is not reached from another site
// by DNS rebinding), the page and its assets, the engines' storage figures,
// and the evaluations with the apply of their pick. Everything else goes on
// to the API's handler.
#pragma once

#include <string>
#include <vector>

#include "evaluations.h"
#include "http_message.h"
#include "service.h"
#include "tokens.h"

namespace bv::serve {

struct DashboardOptions {
  // Host names (without the port) that requests may name besides the
  // loopback ones and the address listened on.
  std::vector<std::string> allowed_hosts;
  bool tokens_required = false;
  // Whether Host is checked: on a loopback address, where a rebinding page
  // could otherwise reach the service. Elsewhere every route needs a token,
  // which another site's page does not have.
  bool check_host = true;
};

Handler make_dashboard_handler(Service& service, const Tokens& tokens, Evaluations& evaluations,
                               DashboardOptions options, Handler api);

// Whether a Host header's name is one the service answers to.
bool allowed_host(std::string_view host, const std::vector<std::string>& allowed);
// Whether an Origin header (empty when absent) names the requested host,
// or a name of `allowed`.
bool allowed_origin(std::string_view origin, std::string_view host, const std::vector<std::string>& allowed);

}  // namespace bv::serve
