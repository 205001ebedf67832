// The HTTP handler of the service: a route found, the request checked
// (content type, body), the token's scope checked, and the request handed to
// the service or answered here.
#pragma once

#include <cstddef>
#include <string>

#include "http_message.h"
#include "service.h"
#include "tokens.h"

namespace bv::serve {

struct FrontOptions {
  // Where POST /v1/backup writes its copies; empty: no backups over HTTP.
  std::string backup_dir;
  // Whether every route needs a token (any bind that is not loopback).
  bool tokens_required = false;
  // Requests in flight at most from one client (its token, or its address
  // without tokens); past it the client is answered 429.
  std::size_t client_share = 256;
};

Handler make_handler(Service& service, const Tokens& tokens, FrontOptions options);

}  // namespace bv::serve
