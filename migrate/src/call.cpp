// The migrate tool behind libbv_tools: a request document in, a response
// envelope out.
//
// Request: {"snapshot":"<snapshot text>","config":"<configuration text>",
// "reseed":false,"renames":["context:night=late_night"],"initial_score":"mean"},
// the last three optional (bv_migrate/options.h), or the array form in that
// order. Both texts travel as JSON strings so that their bytes arrive
// unchanged.
// Answer: {"data":{"report":{...},"snapshot":"<new snapshot text>"},"ok":true}
// or {"error":"...","ok":false}.

#include "bv_migrate/call.h"

#include <tuple>

#include "bv/tools_api.h"
#include "bv_migrate/migrate.h"
#include "bv_migrate/options.h"

namespace bv::migrate {
namespace {

// The texts are views of the request or of the reader's string buffer.
struct Request : OptionMembers {
  std::string_view snapshot;
  std::string_view config;
};

inline constexpr auto kRequestTable = std::tuple_cat(
    std::tuple{
        Field<Request, std::string_view>{"snapshot", &Request::snapshot},
        Field<Request, std::string_view>{"config", &Request::config},
    },
    option_fields<Request>);
inline constexpr RecordDesc kRequestDesc = record_desc<kRequestTable>("struct MigrateRequest");

std::string invalid(const std::string& message) { return error_envelope_text("invalid migrate request: " + message); }

}  // namespace

std::string call(std::string_view request_text) {
  Request request;
  std::string strings;
  const Status read = read_record_text<kRequestTable>(request_text, kRequestDesc, request, strings);
  if (!read.ok()) return invalid(read.error().message);
  Result<Options> options = options_of(request);
  if (!options.ok()) return invalid(options.error().message);
  Result<Migration> migration = migrate(request.snapshot, request.config, options.value());
  if (!migration.ok()) return error_envelope_text(migration.error().message);
  std::string data = R"({"report":)";
  data += report_json(migration.value().report);
  data += R"(,"snapshot":)";
  append_json_string(data, migration.value().snapshot);
  data += '}';
  return success_envelope(data);
}

}  // namespace bv::migrate
