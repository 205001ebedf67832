// The engine as the request protocol serves it: the engine, which holds the
// learned state and its operations, and what the protocol keeps beside it
// from one request to the next.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "bv/engine/engine.h"
#include "bv/json/recent_doubles.h"
#include "bv/json/writer.h"
#include "bv/protocol/request.h"

namespace bv {

struct Responder {
  Engine engine;
  // What requests are read into, kept between requests.
  RequestScratch scratch;
  // The probabilities' texts written last, for the decisions that follow;
  // made at the first decision.
  std::unique_ptr<RecentDoubles> recent_probabilities;

  explicit Responder(Engine served) : engine(std::move(served)) {}

  // Answers one request text with its response envelope; never fails.
  OwnedText request(std::string_view text);
};

}  // namespace bv
