// The careful reading of a log line: any JSON text, keys in any order,
// blanks and escapes; each fault named with what was expected there.
#include <span>

#include "json_pass.h"
#include "json_view.h"
#include "log_line.h"

namespace bv::evaluate {

namespace {

// Fields of a request in its array form, after the operation's name.
constexpr std::string_view kChooseFields[] = {"role", "context", "allowed", "baseline"};
constexpr std::string_view kFeedbackFields[] = {"decision_id", "reward", "observed"};
constexpr std::string_view kAgeFields[] = {"steps"};

constexpr std::string_view kHeaderShapes[] = {
    "",
    R"(expected the header {"bv_log":1,"config":{...}})",
    R"(expected the header {"bv_log":2,"library":{...},"config":{...}})",
};
constexpr std::string_view kCallShapes[] = {
    "",
    R"(expected {"request":...,"response":...})",
    R"(expected {"request":...} with "decision", "ok", "error" or "response")",
};

class LineReading {
 public:
  LineReading(std::string_view text, std::string_view at, LogLine& line) : text_(text), at_(at), line_(line) {}

  std::optional<LineFault> header(const JsonView& root);
  std::optional<LineFault> call(const JsonView& root, std::uint64_t version);

 private:
  LineFault malformed(std::string_view what) const {
    return LineFault{Failure{ExitStatus::malformed_log, std::string(at_) + std::string(what)}};
  }
  // A field of the request in either form.
  std::optional<JsonView> field(const JsonView& request, std::string_view name) const;
  std::optional<LineFault> response(const JsonView& response);
  std::optional<LineFault> decision(const JsonView& decision);
  std::optional<LineFault> request_fields(const JsonView& request, bool version_2_decision);

  std::string_view text_;
  std::string_view at_;
  LogLine& line_;
  std::span<const std::string_view> fields_;
};

std::optional<JsonView> LineReading::field(const JsonView& request, std::string_view name) const {
  if (request.is_object()) return request.member(name);
  const auto elements = request.elements();
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i] == name) return i + 1 < elements.size() ? std::optional(elements[i + 1]) : std::nullopt;
  return std::nullopt;
}

std::optional<LineFault> LineReading::header(const JsonView& root) {
  const auto version = root.member("bv_log");
  const auto config = root.member("config");
  const auto library = root.member("library");
  if (!version || !config) return malformed(kHeaderShapes[1]);
  const auto number = version->integer();
  if (number != std::optional<std::uint64_t>(1) && number != std::optional<std::uint64_t>(2))
    return malformed("expected version 1 or 2 in the header's \"bv_log\"");
  line_.version = *number;
  line_.has_library = library && line_.version == 2;
  if (root.keys().size() != (line_.has_library ? 3u : 2u)) return malformed(kHeaderShapes[line_.version]);
  if (line_.has_library) {
    const auto build = library->member("build");
    const auto text = library->member("version");
    if (!build || !build->is_string() || !text || !text->is_string())
      return malformed(R"(expected the header's "library" as {"build":"...","version":"..."})");
    line_.library_build = build->string();
    line_.library_version = text->string();
  }
  if (!config->is_object() && !config->is_array())
    return malformed("the header's configuration: expected a configuration object");
  line_.config = text_.substr(config->start(), end_of_valid_value(text_, config->start()) - config->start());
  return std::nullopt;
}

std::optional<LineFault> LineReading::call(const JsonView& root, std::uint64_t version) {
  const auto request = root.member("request");
  const auto response = root.member("response");
  std::optional<JsonView> decision, ok, error;
  if (version == 2) {
    decision = root.member("decision");
    ok = root.member("ok");
    error = root.member("error");
  }
  const int answers = int{response.has_value()} + int{decision.has_value()} + int{ok.has_value()} + int{error.has_value()};
  if (!root.is_object() || !request || answers != 1 || root.keys().size() != 2) return malformed(kCallShapes[version]);
  std::optional<JsonView> op;
  if (request->is_object()) op = request->member("op");
  if (request->is_array() && !request->elements().empty()) op = request->elements()[0];
  if (!op || !op->is_string()) return malformed("expected a request with its operation");
  line_.operation = operation_of(op->string());
  fields_ = {};
  if (line_.operation == Operation::choose) fields_ = kChooseFields;
  if (line_.operation == Operation::feedback) fields_ = kFeedbackFields;
  if (line_.operation == Operation::age) fields_ = kAgeFields;

  if (response) {
    if (auto fault = this->response(*response)) return fault;
  } else if (decision) {
    if (line_.operation != Operation::choose) return malformed("expected a decision only for a choose request");
    if (auto fault = this->decision(*decision)) return fault;
  } else if (ok) {
    if (!ok->is_true()) return malformed(R"(expected "ok":true)");
    if (line_.operation == Operation::choose) return malformed(R"(expected the choose's "decision")");
    line_.answer = Answer::success;
  } else {
    if (!error->is_string()) return malformed(R"(expected the error's message as a string)");
    line_.answer = Answer::refused;
  }
  return request_fields(*request, decision.has_value());
}

std::optional<LineFault> LineReading::response(const JsonView& response) {
  const auto ok = response.member("ok");
  if (!response.is_object() || !ok || !ok->is_boolean()) return malformed("expected a response envelope with \"ok\"");
  const auto data = response.member("data");
  if (ok->is_true() && !data) return malformed("expected the response's \"data\"");
  line_.answer = ok->is_true() ? Answer::success : Answer::refused;
  if (line_.operation != Operation::choose || !ok->is_true()) return std::nullopt;
  line_.answer = Answer::decision;
  line_.named_probabilities = true;
  const auto action = data->member("action");
  const auto id = data->member("decision_id");
  const auto baseline = data->member("baseline");
  const auto probabilities = data->member("probabilities");
  if (!action || !action->is_string() || !id || !id->integer() || !baseline || !baseline->is_boolean() ||
      !probabilities || !probabilities->is_array())
    return malformed("expected a decision with \"action\", \"baseline\", \"decision_id\" and \"probabilities\"");
  line_.action = action->string();
  line_.id = *id->integer();
  line_.baseline = baseline->is_true();
  for (const JsonView& entry : probabilities->elements()) {
    const auto name = entry.member("action");
    const auto p = entry.member("probability");
    if (!name || !name->is_string()) return malformed("expected each probability as {\"action\":...,\"probability\":...}");
    line_.probabilities.push_back(Probability{name->string(), p && p->is_number() ? p->number() : 0.0});
  }
  return std::nullopt;
}

std::optional<LineFault> LineReading::decision(const JsonView& decision) {
  line_.answer = Answer::decision;
  line_.named_probabilities = false;
  const auto action = decision.member("action");
  const auto id = decision.member("id");
  const auto baseline = decision.member("baseline");
  const auto probabilities = decision.member("probabilities");
  auto expected = [&] {
    return malformed(R"(expected a decision with "action", "baseline", "id" and "probabilities", a list of numbers)");
  };
  if (!action || !action->is_string() || !id || !id->integer() || !baseline || !baseline->is_boolean() ||
      !probabilities || !probabilities->is_array())
    return expected();
  line_.action = action->string();
  line_.id = *id->integer();
  line_.baseline = baseline->is_true();
  for (const JsonView& p : probabilities->elements()) {
    if (!p.is_number()) return expected();
    line_.probabilities.push_back(Probability{{}, p.number()});
  }
  return std::nullopt;
}

std::optional<LineFault> LineReading::request_fields(const JsonView& request, bool version_2_decision) {
  switch (line_.operation) {
    case Operation::choose: {
      if (line_.answer == Answer::refused) return std::nullopt;
      const auto role = field(request, "role");
      const auto context = field(request, "context");
      if (!role || !role->is_string() || !context || !context->is_string())
        return malformed("expected a choose request with \"role\" and \"context\"");
      line_.role = role->string();
      line_.context = context->string();
      if (!version_2_decision) return std::nullopt;
      const auto allowed = field(request, "allowed");
      bool names = allowed && allowed->is_array();
      if (names)
        for (const JsonView& name : allowed->elements()) {
          names = names && name.is_string();
          if (names) line_.allowed.push_back(name.string());
        }
      if (!names) return malformed("expected a choose request with \"allowed\", a list of action names");
      return std::nullopt;
    }
    case Operation::feedback: {
      const auto id = field(request, "decision_id");
      const auto reward = field(request, "reward");
      const auto observed = field(request, "observed");
      if (!id || !id->integer() || !reward || !reward->is_number() || !observed || !observed->is_boolean())
        return malformed("expected a feedback request with \"decision_id\", \"reward\" and \"observed\"");
      line_.decision_id = *id->integer();
      line_.reward = reward->number();
      line_.observed = observed->is_true();
      return std::nullopt;
    }
    case Operation::age: {
      if (line_.answer != Answer::success) return std::nullopt;
      const auto steps = field(request, "steps");
      if (!steps || !steps->integer() || *steps->integer() > kMaxAgeSteps)
        return malformed("expected an age request with \"steps\"");
      line_.steps = *steps->integer();
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

void clear_line(LogLine& line) {
  std::vector<std::string_view> allowed = std::move(line.allowed);
  std::vector<Probability> probabilities = std::move(line.probabilities);
  allowed.clear();
  probabilities.clear();
  line = LogLine{};
  line.allowed = std::move(allowed);
  line.probabilities = std::move(probabilities);
}

std::optional<LineFault> read_line(std::string_view text, std::uint64_t version, Document& document,
                                   std::string_view at, LogLine& line) {
  clear_line(line);
  document.text = text;
  Status read = read_document(text, document);
  if (!read.ok()) {
    LineFault fault{Failure{ExitStatus::malformed_log, std::string(at) + read.error().message}};
    fault.damaged = true;
    return fault;
  }
  const JsonView root(document, 0);
  LineReading reading(text, at, line);
  if (root.is_object() && root.member("bv_log")) {
    line.header = true;
    // A header further on is refused whole by the reader.
    if (version != 0) return std::nullopt;
    auto fault = reading.header(root);
    if (fault) fault->header = true;
    return fault;
  }
  if (version == 0) return LineFault{Failure{ExitStatus::malformed_log, std::string(at) + std::string(kHeaderShapes[1])}};
  return reading.call(root, version);
}

}  // namespace bv::evaluate
