// The evaluate tool behind libbv_tools: the request document in, the
// report (the document that bv-evaluate --json writes) in an envelope out.
#include "bv_evaluate/call.h"

#include <bv/json/reader.h>
#include <bv/json/writer.h>

#include "bv_evaluate/evaluate.h"
#include "bv_evaluate/report.h"
#include "configuration_value.h"
#include "json_view.h"

namespace bv::evaluate {

namespace {

std::string error_envelope(std::string_view message) {
  std::string out = "{\"error\":";
  append_json_string(out, message);
  out += ",\"ok\":false}";
  return out;
}

Failure bad_request(std::string what) { return Failure{ExitStatus::usage, "invalid evaluate request: " + what}; }

Outcome<std::vector<Change>> read_changes(const JsonView& value, std::string_view where) {
  if (!value.is_object()) return bad_request(std::string(where) + " must be an object of parameters");
  std::vector<Change> out;
  for (std::string_view key : value.keys()) {
    auto field = known_parameter(key, where);
    if (!field.ok()) return field.failure();
    const JsonView number = *value.member(key);
    if (!number.is_number())
      return Failure{ExitStatus::usage, std::string(where) + " " + std::string(key) + ": the value is not a number"};
    out.emplace_back(std::string(key), number.number());
  }
  return out;
}

struct CallRequest {
  std::string log;
  Selection selection;
  RunOptions options;
};

Outcome<CallRequest> read_request(std::string_view text) {
  Document document;
  document.text = text;
  Status read = read_document(text, document);
  if (!read.ok()) return bad_request(read.error().message);
  const JsonView root(document, 0);
  if (!root.is_object()) return bad_request("expected an object");
  CallRequest out;
  for (std::string_view key : root.keys())
    if (key != "log" && key != "candidates" && key != "grid" && key != "seeds" && key != "jobs")
      return bad_request("unknown field `" + std::string(key) + "`");
  const auto log = root.member("log");
  if (!log || !log->is_string()) return bad_request("\"log\" must be the path of a decision log");
  out.log = std::string(log->string());
  if (const auto candidates = root.member("candidates")) {
    if (!candidates->is_array()) return bad_request("\"candidates\" must be a list");
    for (const JsonView& candidate : candidates->elements()) {
      const auto set = candidate.member("set");
      const auto config = candidate.member("config");
      if (set && !config && candidate.keys().size() == 1) {
        auto changes = read_changes(*set, "\"set\"");
        if (!changes.ok()) return changes.failure();
        out.selection.sets.push_back(std::move(changes.value()));
      } else if (config && !set && candidate.keys().size() == 1) {
        auto read_config = read_configuration_value(*config, "a candidate's \"config\"");
        if (!read_config.ok()) return Failure{ExitStatus::usage, read_config.failure().message};
        out.selection.configs.push_back(std::move(read_config.value()));
      } else {
        return bad_request("each candidate must be {\"set\":{...}} or {\"config\":{...}}");
      }
    }
  }
  if (const auto grid = root.member("grid")) {
    if (!grid->is_object()) return bad_request("\"grid\" must be an object of lists");
    for (std::string_view key : grid->keys()) {
      auto field = known_parameter(key, "\"grid\"");
      if (!field.ok()) return field.failure();
      Axis axis{std::string(key), {}};
      for (const JsonView& value : grid->member(key)->elements()) {
        if (!value.is_number())
          return Failure{ExitStatus::usage, "\"grid\" " + std::string(key) + ": a value is not a number"};
        axis.values.push_back(value.number());
      }
      if (axis.values.empty()) return bad_request("\"grid\" " + std::string(key) + " must list numbers");
      out.selection.grid.push_back(std::move(axis));
    }
  }
  for (const auto& [key, target] : {std::pair{"seeds", &out.options.seeds}, std::pair{"jobs", &out.options.jobs}}) {
    if (const auto value = root.member(key)) {
      if (!value->integer() || *value->integer() > 100000)
        return bad_request(std::string("\"") + key + "\" must be a nonnegative integer");
      *target = static_cast<std::size_t>(*value->integer());
    }
  }
  if (out.options.seeds == 0) return bad_request("\"seeds\" must be at least 1");
  return out;
}

}  // namespace

std::string call(std::string_view request) {
  Outcome<CallRequest> read = read_request(request);
  if (!read.ok()) return error_envelope(read.failure().message);
  Outcome<Report> report = evaluate_log_file(read.value().log, read.value().selection, read.value().options);
  if (!report.ok()) return error_envelope(report.failure().message);
  return "{\"data\":" + report_json(report.value()) + ",\"ok\":true}";
}

}  // namespace bv::evaluate
