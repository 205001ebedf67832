// The HTTP handler of the service: a route found, the request checked
// (content type, body), the token's scope checked, and the request handed to
// the service or answered here.
#pragma once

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
};

Handler make_handler(Service& service, const Tokens& tokens, FrontOptions options);

}  // namespace bv::serve
