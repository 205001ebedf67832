// The evaluate tool's request, read apart from its run so that the reading
// can be checked alone: the log's path, the candidates and the run's options.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bv_evaluate/candidates.h"
#include "bv_evaluate/evaluate.h"
#include "bv_evaluate/failure.h"

namespace bv::evaluate {

struct CallRequest {
  std::vector<std::string> logs;  // the files of the log, in order
  Selection selection;
  RunOptions options;
};

// The request document, or a usage failure whose message begins
// "invalid evaluate request: ".
Outcome<CallRequest> read_call_request(std::string_view text);

// The report of a request read, in a success envelope, or the failure in an
// error envelope.
std::string answer(const CallRequest& request);

}  // namespace bv::evaluate
