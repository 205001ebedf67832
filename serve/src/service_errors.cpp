/*
 * Builds the service's own error replies as JSON, leaving the message's quotes to
 * append_json_string, and gives 429 and 503 a one-second Retry-After.
 */
#include "service_errors.h"

#include <string>

#include "bv/tools_api.h"

namespace bv::serve {

HttpReply service_error(int status, std::string_view message) {
  HttpReply reply;
  reply.status = status;
  reply.body = "{\"error\":";
  append_json_string(reply.body, message);
  reply.body += ",\"status\":" + std::to_string(status) + "}";
  if (status == 503 || status == 429) reply.headers.emplace_back("Retry-After", "1");
  return reply;
}

}  // namespace bv::serve
