// The log reader: one pass over the lines, stopping at the first fault,
// which it reports with the line's number and what was expected there.
#include <bv/json/reader.h>
#include <bv/json/writer.h>

#include <algorithm>
#include <fstream>
#include <span>
#include <sstream>
#include <unordered_map>

#include "bv_evaluate/decision_log.h"
#include "configuration_value.h"
#include "json_view.h"

namespace bv::evaluate {

namespace {

// Fields of a request in its array form, after the operation's name.
constexpr std::string_view kChooseFields[] = {"role", "context", "allowed", "baseline"};
constexpr std::string_view kFeedbackFields[] = {"decision_id", "reward", "observed"};
constexpr std::string_view kAgeFields[] = {"steps"};

struct Names {
  std::unordered_map<std::string, std::uint32_t> roles;
  std::unordered_map<std::string, std::uint32_t> contexts;
  std::vector<std::unordered_map<std::string, std::uint32_t>> actions;
};

Names index_names(const Configuration& config) {
  Names names;
  for (std::uint32_t r = 0; r < config.roles.size(); ++r) {
    names.roles.emplace(config.roles[r].id, r);
    names.actions.emplace_back();
    for (std::uint32_t a = 0; a < config.roles[r].actions.size(); ++a)
      names.actions.back().emplace(config.roles[r].actions[a], a);
  }
  for (std::uint32_t c = 0; c < config.contexts.size(); ++c) names.contexts.emplace(config.contexts[c], c);
  return names;
}

std::string at_line(std::uint64_t line) { return "line " + std::to_string(line) + " of the log: "; }

class LogReader {
 public:
  Outcome<DecisionLog> read(std::string_view text);

 private:
  std::optional<Failure> header(const JsonView& root);
  std::optional<Failure> call(const JsonView& root);
  std::optional<Failure> choose(const JsonView& request, const JsonView& data);
  std::optional<Failure> logged_decision(const JsonView& request, const JsonView& decision);
  std::optional<Failure> feedback(const JsonView& request, bool ok);
  void end_encounter();

  Failure malformed(std::string_view what) const {
    return Failure{ExitStatus::malformed_log, at_line(line_) + std::string(what)};
  }
  Failure unusable(std::string_view what) const {
    return Failure{ExitStatus::unusable_log, at_line(line_) + std::string(what)};
  }
  // A field of a request in either form.
  std::optional<JsonView> field(const JsonView& request, std::string_view name) const;

  DecisionLog log_;
  Names names_;
  std::uint64_t line_ = 0;
  std::string_view op_;
  std::span<const std::string_view> fields_;
  std::unordered_map<std::uint64_t, std::uint32_t> pending_;  // decision id -> step
  std::vector<bool> used_;                                     // per step
};

std::optional<JsonView> LogReader::field(const JsonView& request, std::string_view name) const {
  if (request.is_object()) return request.member(name);
  const auto elements = request.elements();
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i] == name) return i + 1 < elements.size() ? std::optional(elements[i + 1]) : std::nullopt;
  return std::nullopt;
}

std::optional<Failure> LogReader::header(const JsonView& root) {
  const auto version = root.member("bv_log");
  const auto config = root.member("config");
  const std::size_t keys = root.is_object() ? root.keys().size() : 0;
  if (!root.is_object() || !version || !config || keys != 2 + (root.member("library") ? 1 : 0))
    return malformed("expected the header {\"bv_log\":1,\"config\":{...}}");
  if (version->integer() != std::optional<std::uint64_t>(1) && version->integer() != std::optional<std::uint64_t>(2))
    return malformed("expected version 1 or 2 in the header's \"bv_log\"");
  auto read = read_configuration_value(*config, at_line(line_) + "the header's configuration");
  if (!read.ok()) return read.failure();
  log_.config = std::move(read.value());
  if (log_.config.roles.empty() || log_.config.contexts.empty())
    return malformed("the header's configuration has no role or no context");
  for (const RoleActions& role : log_.config.roles)
    if (role.actions.empty() || role.actions.size() > 32) return malformed("a role needs 1 to 32 actions");
  if (log_.config.contexts.size() > 256 || log_.config.roles.size() > 65535)
    return malformed("too many roles or contexts");
  names_ = index_names(log_.config);
  log_.role_lines.assign(log_.config.roles.size(), 0);
  log_.context_lines.assign(log_.config.contexts.size(), 0);
  for (const RoleActions& role : log_.config.roles) log_.action_lines.emplace_back(role.actions.size(), 0);
  return std::nullopt;
}

std::optional<Failure> LogReader::choose(const JsonView& request, const JsonView& data) {
  const auto role = field(request, "role");
  const auto context = field(request, "context");
  if (!role || !role->is_string() || !context || !context->is_string())
    return malformed("expected a choose request with \"role\" and \"context\"");
  const auto role_at = names_.roles.find(std::string(role->string()));
  const auto context_at = names_.contexts.find(std::string(context->string()));
  if (role_at == names_.roles.end() || context_at == names_.contexts.end())
    return malformed("the choose names a role or context that the header's configuration lacks");
  const auto action = data.member("action");
  const auto id = data.member("decision_id");
  const auto baseline = data.member("baseline");
  const auto probabilities = data.member("probabilities");
  if (!action || !action->is_string() || !id || !id->integer() || !baseline || !baseline->is_boolean() ||
      !probabilities || !probabilities->is_array())
    return malformed("expected a decision with \"action\", \"baseline\", \"decision_id\" and \"probabilities\"");
  Step step;
  step.kind = StepKind::decision;
  step.line = static_cast<std::uint32_t>(line_);
  step.role = static_cast<std::uint16_t>(role_at->second);
  step.context = static_cast<std::uint8_t>(context_at->second);
  step.baseline = baseline->is_true();
  step.smallest = 1.0;
  const auto& actions = names_.actions[step.role];
  bool found = false;
  for (const JsonView& entry : probabilities->elements()) {
    const auto name = entry.member("action");
    const auto p = entry.member("probability");
    if (!name || !name->is_string()) return malformed("expected each probability as {\"action\":...,\"probability\":...}");
    const auto at = actions.find(std::string(name->string()));
    if (at == actions.end()) return malformed("the decision names an action that its role lacks");
    if (!p || !p->is_number() || !(p->number() > 0.0))
      return unusable("the decision's probability for `" + std::string(name->string()) + "` is missing or 0");
    step.allowed |= std::uint32_t{1} << at->second;
    if (p->number() < step.smallest) step.smallest = p->number();
    if (name->string() == action->string()) {
      step.action = static_cast<std::uint8_t>(at->second);
      step.probability = p->number();
      found = true;
    }
  }
  if (!found) return unusable("the decision has no probability for its action `" + std::string(action->string()) + "`");
  pending_[*id->integer()] = static_cast<std::uint32_t>(log_.steps.size());
  log_.steps.push_back(step);
  used_.push_back(false);
  return std::nullopt;
}

// A version 2 decision: its probabilities belong to the request's allowed
// actions, taken in the role's order.
std::optional<Failure> LogReader::logged_decision(const JsonView& request, const JsonView& decision) {
  const auto role = field(request, "role");
  const auto allowed = field(request, "allowed");
  const auto probabilities = decision.member("probabilities");
  if (!role || !role->is_string() || !allowed || !allowed->is_array() || !probabilities || !probabilities->is_array())
    return malformed("expected a choose request with \"role\" and \"allowed\", and the decision's \"probabilities\"");
  const auto role_at = names_.roles.find(std::string(role->string()));
  if (role_at == names_.roles.end())
    return malformed("the choose names a role or context that the header's configuration lacks");
  std::vector<std::uint32_t> order;
  for (const JsonView& name : allowed->elements()) {
    const auto at = name.is_string() ? names_.actions[role_at->second].find(std::string(name.string()))
                                     : names_.actions[role_at->second].end();
    if (at == names_.actions[role_at->second].end()) return malformed("the decision names an action that its role lacks");
    order.push_back(at->second);
  }
  std::sort(order.begin(), order.end());
  const auto values = probabilities->elements();
  if (values.size() != order.size()) return malformed("expected a probability for each allowed action");
  std::string data = R"({"action":)";
  const auto action = decision.member("action");
  const auto id = decision.member("id");
  const auto baseline = decision.member("baseline");
  if (!action || !action->is_string() || !id || !id->integer() || !baseline || !baseline->is_boolean())
    return malformed("expected a decision with \"action\", \"baseline\", \"id\" and \"probabilities\"");
  // Rewritten as the response's data, for the one reader of decisions.
  append_json_string(data, action->string());
  data += R"(,"baseline":)";
  data += baseline->is_true() ? "true" : "false";
  data += R"(,"decision_id":)" + std::to_string(*id->integer()) + R"(,"probabilities":[)";
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0) data += ',';
    data += R"({"action":)";
    append_json_string(data, log_.config.roles[role_at->second].actions[order[i]]);
    data += R"(,"probability":)";
    if (!values[i].is_number()) return malformed("expected each probability as a number");
    append_double(data, values[i].number());
    data += '}';
  }
  data += "]}";
  Document document;
  const Status read = read_document(data, document);
  if (!read.ok()) return malformed("expected a decision");
  return choose(request, JsonView(document, 0));
}

std::optional<Failure> LogReader::feedback(const JsonView& request, bool ok) {
  const auto id = field(request, "decision_id");
  const auto reward = field(request, "reward");
  const auto observed = field(request, "observed");
  if (!id || !id->integer() || !reward || !reward->is_number() || !observed || !observed->is_boolean())
    return malformed("expected a feedback request with \"decision_id\", \"reward\" and \"observed\"");
  if (!ok) {
    ++log_.left_out.refused;
    return std::nullopt;
  }
  const auto at = pending_.find(*id->integer());
  if (at == pending_.end()) return malformed("the feedback names a decision that is not pending in the log");
  const std::uint32_t index = at->second;
  pending_.erase(at);
  if (!observed->is_true()) {
    ++log_.left_out.not_observed;
    return std::nullopt;
  }
  Step& step = log_.steps[index];
  step.reward = reward->number();
  used_[index] = true;
  return std::nullopt;
}

void LogReader::end_encounter() {
  log_.left_out.unanswered += pending_.size();
  pending_.clear();
}

std::optional<Failure> LogReader::call(const JsonView& root) {
  const auto request = root.member("request");
  const auto response = root.member("response");
  const auto decision = root.member("decision");
  const auto answered_ok = root.member("ok");
  const auto answered_error = root.member("error");
  const bool one_answer = (response ? 1 : 0) + (decision ? 1 : 0) + (answered_ok ? 1 : 0) + (answered_error ? 1 : 0) == 1;
  if (!root.is_object() || !request || !one_answer || root.keys().size() != 2 ||
      (answered_ok && !answered_ok->is_true()) || (answered_error && !answered_error->is_string())) {
    if (root.member("bv_log")) return malformed("a second header; a log holds the run of one engine");
    return malformed("expected {\"request\":...,\"response\":...}");
  }
  std::optional<JsonView> op;
  if (request->is_object()) op = request->member("op");
  if (request->is_array() && !request->elements().empty()) op = request->elements()[0];
  if (!op || !op->is_string()) return malformed("expected a request with its operation");
  op_ = op->string();
  fields_ = {};
  if (op_ == "choose") fields_ = kChooseFields;
  if (op_ == "feedback") fields_ = kFeedbackFields;
  if (op_ == "age") fields_ = kAgeFields;
  // Version 2's short forms carry the decision, "ok" or the error alone.
  bool succeeded = !answered_error;
  std::optional<JsonView> data;
  if (response) {
    const auto ok = response->member("ok");
    if (!response->is_object() || !ok || !ok->is_boolean())
      return malformed("expected a response envelope with \"ok\"");
    succeeded = ok->is_true();
    data = response->member("data");
    if (succeeded && !data) return malformed("expected the response's \"data\"");
  }
  if (op_ == "choose") {
    if (!succeeded) {
      ++log_.left_out.refused;
      return std::nullopt;
    }
    if (decision) return logged_decision(*request, *decision);
    if (!data) return malformed("expected the choose's \"decision\"");
    return choose(*request, *data);
  }
  if (op_ == "feedback") return feedback(*request, succeeded);
  if (!succeeded) {
    ++log_.left_out.refused;
    return std::nullopt;
  }
  if (op_ == "commit") {
    end_encounter();
    Step step;
    step.kind = StepKind::commit;
    step.line = static_cast<std::uint32_t>(line_);
    log_.steps.push_back(step);
    used_.push_back(true);
    ++log_.encounters;
    return std::nullopt;
  }
  if (op_ == "age") {
    const auto steps = field(*request, "steps");
    if (!steps || !steps->integer() || *steps->integer() > 100) return malformed("expected an age request with \"steps\"");
    Step step;
    step.kind = StepKind::age;
    step.line = static_cast<std::uint32_t>(line_);
    step.age_steps = static_cast<std::uint8_t>(*steps->integer());
    log_.steps.push_back(step);
    used_.push_back(true);
    return std::nullopt;
  }
  if (op_ == "snapshot" || op_ == "inspect" || op_ == "restore") {
    ++log_.left_out.skipped;
    if (op_ == "restore") {
      ++log_.left_out.restores;
      end_encounter();
    }
    return std::nullopt;
  }
  return malformed("expected the operation choose, feedback, commit, age, inspect, snapshot or restore");
}

Outcome<DecisionLog> LogReader::read(std::string_view text) {
  if (text.empty()) return Failure{ExitStatus::unusable_log, "the log is empty"};
  Document document;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(from, end - from);
    from = end + 1;
    ++line_;
    Status read = read_document(line, document);
    if (!read.ok()) return malformed(read.error().message);
    const JsonView root(document, 0);
    const auto failure = line_ == 1 ? header(root) : call(root);
    if (failure) return *failure;
  }
  log_.lines = line_;
  end_encounter();
  // Only decisions with an observed reward stay; their first uses are noted.
  std::vector<Step> kept;
  kept.reserve(log_.steps.size());
  for (std::size_t i = 0; i < log_.steps.size(); ++i) {
    if (!used_[i]) continue;
    const Step& step = log_.steps[i];
    kept.push_back(step);
    if (step.kind != StepKind::decision) continue;
    ++log_.decisions;
    (step.baseline ? log_.baseline : log_.learned).add(step.reward);
    if (step.smallest < log_.smallest_probability) log_.smallest_probability = step.smallest;
    auto first = [&](std::uint32_t& at) {
      if (at == 0) at = step.line;
    };
    first(log_.role_lines[step.role]);
    first(log_.context_lines[step.context]);
    for (std::uint32_t a = 0; a < 32; ++a)
      if (step.allowed & (std::uint32_t{1} << a)) first(log_.action_lines[step.role][a]);
  }
  std::uint32_t in_encounter = 0;
  for (const Step& step : kept) {
    in_encounter = step.kind == StepKind::decision ? in_encounter + 1 : step.kind == StepKind::commit ? 0 : in_encounter;
    log_.largest_encounter = std::max(log_.largest_encounter, in_encounter);
  }
  kept.shrink_to_fit();
  log_.steps = std::move(kept);
  if (log_.decisions == 0) return Failure{ExitStatus::unusable_log, "the log has no observed reward"};
  return std::move(log_);
}

}  // namespace

Outcome<DecisionLog> read_log(std::string_view text) { return LogReader().read(text); }

Outcome<DecisionLog> read_log_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Failure{ExitStatus::unreadable, "cannot read the log `" + path + "`"};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Failure{ExitStatus::unreadable, "cannot read the log `" + path + "`"};
  return read_log(text.str());
}

}  // namespace bv::evaluate
