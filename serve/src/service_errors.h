// The service's own errors, each message written once, and the JSON body
// they travel in: {"error":MESSAGE,"status":STATUS}. The library's answers
// travel in its own envelope instead.
#pragma once

#include <string_view>

#include "http_message.h"

namespace bv::serve {

// The views point at string literals, which live as long as the program, so a message can be
// passed on or kept without a copy. As inline constants they are one object across every source
// that includes this header.
inline constexpr std::string_view kUnknownEngine = "unknown engine";
inline constexpr std::string_view kUnknownRoute = "unknown route";
inline constexpr std::string_view kMethodNotAllowed = "method not allowed on this route";
inline constexpr std::string_view kBodyTooLarge = "request body exceeds 2 MiB";
inline constexpr std::string_view kHeadersTooLarge = "request headers too large";
inline constexpr std::string_view kMalformedRequest = "malformed HTTP request";
inline constexpr std::string_view kNotJson = "content type must be application/json";
inline constexpr std::string_view kBadJson = "body is not valid JSON";
inline constexpr std::string_view kBadBatch = "a batch is a JSON array of at most 1000 choose and feedback requests";
inline constexpr std::string_view kBadQuery = "the query must be after=N, N a whole number";
inline constexpr std::string_view kStoreUnavailable = "the database cannot take the request now; nothing was changed";
inline constexpr std::string_view kKeyInFlight = "a request with this Idempotency-Key is still being answered";
inline constexpr std::string_view kDraining = "the service is shutting down";
inline constexpr std::string_view kOverShare = "too many requests in flight from this client";
inline constexpr std::string_view kNoToken = "a bearer token is required";
inline constexpr std::string_view kBadToken = "the token does not grant this route";

// For service_error(429, kOverShare) the body is {"error":"too many requests in flight from this
// client","status":429} and a Retry-After of 1 goes with it; statuses other than 429 and 503 get
// no such header. The status is not checked against the message.
HttpReply service_error(int status, std::string_view message);

}  // namespace bv::serve
