// The evaluate tool behind libbv_tools: the request document in, the
// report (the document that bv-evaluate --json writes) in an envelope out.
#include "bv_evaluate/call.h"

#include <bv/tools_api.h>

#include "bv_evaluate/evaluate.h"
#include "bv_evaluate/report.h"
#include "call_request.h"

namespace bv::evaluate {

std::string answer(const CallRequest& request) {
  Outcome<Report> report = evaluate_log_files(request.logs, request.selection, request.options);
  if (!report.ok()) return error_envelope_text(report.failure().message);
  return success_envelope(report_json(report.value()));
}

std::string call(std::string_view request) {
  Outcome<CallRequest> read = read_call_request(request);
  if (!read.ok()) return error_envelope_text(read.failure().message);
  return answer(read.value());
}

}  // namespace bv::evaluate
