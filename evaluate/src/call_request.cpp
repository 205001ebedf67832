// The evaluate tool's request document, read by the engine's strict record
// reader, then judged member by member.
#include "call_request.h"

#include <tuple>

namespace bv::evaluate {
namespace {

// {"set":{...}} or {"config":{...}}; each member knows whether it was given.
struct ChangesMember {
  std::vector<ParameterValue<double>> changes;
  bool given = false;
};
struct ConfigMember {
  Config config;
  bool given = false;
};
struct CandidateRecord {
  ChangesMember set;
  ConfigMember config;
};
// The grid's axes in the order given, which is the candidates' order.
struct GridMember {
  std::vector<ParameterValue<std::vector<double>>> axes;
};

struct Request {
  std::string log;
  std::vector<CandidateRecord> candidates;
  GridMember grid;
  std::uint64_t seeds = kDefaultSeeds;
  std::uint64_t jobs = 0;
};

inline constexpr std::tuple kCandidateTable{
    Field<CandidateRecord, ChangesMember>{"set", &CandidateRecord::set, false},
    Field<CandidateRecord, ConfigMember>{"config", &CandidateRecord::config, false},
};
inline constexpr RecordDesc kCandidateDesc = record_desc<kCandidateTable>("struct Candidate");

inline constexpr std::tuple kRequestTable{
    // Judged below, where its message can say what it must be.
    Field<Request, std::string>{"log", &Request::log, false},
    Field<Request, std::vector<CandidateRecord>>{"candidates", &Request::candidates, false},
    Field<Request, GridMember>{"grid", &Request::grid, false},
    Field<Request, std::uint64_t>{"seeds", &Request::seeds, false},
    Field<Request, std::uint64_t>{"jobs", &Request::jobs, false},
};
inline constexpr RecordDesc kRequestDesc = record_desc<kRequestTable>("struct EvaluateRequest");

// Found by the record reader for the members of these types.
Status read_value(FieldCursor& cursor, ChangesMember& out) {
  out.given = true;
  return read_parameter_values(cursor, out.changes);
}
Status read_value(FieldCursor& cursor, ConfigMember& out) {
  out.given = true;
  return bv::read_value(cursor, out.config);
}
Status read_value(FieldCursor& cursor, CandidateRecord& out) {
  return read_record_value<kCandidateTable>(cursor, kCandidateDesc, out);
}
Status read_value(FieldCursor& cursor, GridMember& out) { return read_parameter_values(cursor, out.axes); }

// Runs are bounded so that a request cannot ask for more replays than a
// machine could make.
constexpr std::uint64_t kMostSeedsOrJobs = 100000;

Failure bad_request(std::string what) { return Failure{ExitStatus::usage, "invalid evaluate request: " + what}; }

}  // namespace

Outcome<CallRequest> read_call_request(std::string_view text) {
  Request request;
  std::string strings;
  const Status read = read_record_text<kRequestTable>(text, kRequestDesc, request, strings);
  if (!read.ok()) return bad_request(read.error().message);
  if (request.log.empty()) return bad_request("\"log\" must be the path of a decision log");
  // A path is a C string to the system: a NUL inside would cut it short.
  if (request.log.find('\0') != std::string::npos) return bad_request("\"log\" must be a path without a NUL byte");
  CallRequest out;
  out.log = std::move(request.log);
  for (const CandidateRecord& candidate : request.candidates) {
    if (candidate.set.given == candidate.config.given)
      return bad_request("each candidate must be {\"set\":{...}} or {\"config\":{...}}");
    if (candidate.config.given) {
      out.selection.configs.push_back(candidate.config.config);
      continue;
    }
    std::vector<Change>& changes = out.selection.sets.emplace_back();
    for (const ParameterValue<double>& change : candidate.set.changes)
      changes.emplace_back(std::string(change.field->name), change.value);
  }
  for (const ParameterValue<std::vector<double>>& axis : request.grid.axes) {
    if (axis.value.empty()) return bad_request("\"grid\" " + std::string(axis.field->name) + " must list numbers");
    out.selection.grid.push_back(Axis{std::string(axis.field->name), axis.value});
  }
  for (const auto& [name, value, target] : {std::tuple{"seeds", request.seeds, &out.options.seeds},
                                            std::tuple{"jobs", request.jobs, &out.options.jobs}}) {
    if (value > kMostSeedsOrJobs)
      return bad_request(std::string("\"") + name + "\" must be at most " + std::to_string(kMostSeedsOrJobs));
    *target = static_cast<std::size_t>(value);
  }
  if (out.options.seeds == 0) return bad_request("\"seeds\" must be at least 1");
  return out;
}

}  // namespace bv::evaluate
