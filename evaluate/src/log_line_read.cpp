// The careful reading of a log line: any JSON text, keys in any order,
// blanks and escapes, read whole as one value; each fault named with what
// was expected there.
#include "log_line.h"

namespace bv::evaluate {

namespace {

using Kind = Value::Kind;

// Indexed by the log's version, hence the empty text at place 0. read_line takes place 1 when no
// header has set a version yet.
constexpr std::string_view kHeaderShapes[] = {
    "",
    R"(expected the header {"bv_log":1,"config":{...}})",
    R"(expected the header {"bv_log":2,"library":{...},"config":{...}})",
};
// Indexed by version as well; read_line turns version 0 away before call() can look here.
constexpr std::string_view kCallShapes[] = {
    "",
    R"(expected {"request":...,"response":...})",
    R"(expected {"request":...} with "decision", "ok", "error" or "response")",
};

// The value of an object's first member named `key`, or none.
const Value* member(const Value* object, std::string_view key) {
  // A null or non-object argument gives none, so one lookup can feed the next: member(data,
  // "action") needs no earlier test that "data" was there.
  if (object == nullptr || object->kind != Kind::object) return nullptr;
  for (std::size_t i = 0; i < object->keys.size(); ++i)
    if (object->keys[i] == key) return &object->items[i];
  return nullptr;
}

// Null counts as the wrong kind, so one test covers both a missing member and a mistyped one.
bool is(const Value* value, Kind kind) { return value != nullptr && value->kind == kind; }
bool is_true(const Value* value) { return is(value, Kind::boolean) && value->boolean; }
bool is_number(const Value* value) {
  return is(value, Kind::unsigned_integer) || is(value, Kind::signed_integer) || is(value, Kind::real);
}
// As a double field reads a number: an integer as the nearest double.
double number(const Value& value) {
  // Callers test is_number() first, because the default branch reads `real` whatever the kind is.
  switch (value.kind) {
    case Kind::unsigned_integer: return static_cast<double>(value.unsigned_integer);
    case Kind::signed_integer: return static_cast<double>(value.signed_integer);
    default: return value.real;
  }
}

// The text of the value of member `index` of the object that `text`, read
// without fault, holds.
std::string_view member_text(std::string_view text, std::size_t index) {
  // Walks from the first member, counting `index` down to 0. For {"a":{"x":1,"y":2},"b":3} and
  // index 1, the first round passes the whole value of "a" and the second returns 3. Nothing tests
  // for the object's end, so `index` must be below the member count.
  for (std::size_t at = text.find('{') + 1;; --index) {
    // The colon is sought from the key's end, so one inside the key's quotes is not taken for the
    // separator.
    const std::size_t colon = text.find(':', json_value_end(text, at));
    const std::size_t start = text.find_first_not_of(" \t\r", colon + 1);
    const std::size_t end = json_value_end(text, start);
    if (index == 0) return text.substr(start, end - start);
    // Sought from the value's end, so commas nested in the value or in its strings do not count.
    at = text.find(',', end) + 1;
  }
}

// The text of element `index` of the array that `text`, read without fault,
// holds.
std::string_view element_text(std::string_view text, std::size_t index) {
  // The same walk without keys, under the same condition: `index` must be below the element count.
  for (std::size_t at = text.find('[') + 1;; --index) {
    const std::size_t start = text.find_first_not_of(" \t\r", at);
    const std::size_t end = json_value_end(text, start);
    if (index == 0) return text.substr(start, end - start);
    at = text.find(',', end) + 1;
  }
}

// `item` must point into this object's own items, as the results of member() and field() do; the
// subtraction has no meaning otherwise.
std::size_t index_of(const Value& object, const Value* item) {
  return static_cast<std::size_t>(item - object.items.data());
}

// Reads one parsed line into `line_`. The root handed to its methods must be the parse of `text_`,
// because places found in the one are used to cut pieces out of the other. A returned fault can
// leave `line_` partly filled.
class LineReading {
 public:
  LineReading(std::string_view text, std::string_view at, LogLine& line) : text_(text), at_(at), line_(line) {}

  std::optional<LineFault> header(const Value& root);
  std::optional<LineFault> call(const Value& root, std::uint64_t version);
  std::optional<LineFault> migration(const Value& root, const Value& migration);
  // The "seq" a line may begin with; the count of the line's members it takes.
  std::optional<LineFault> seq(const Value& root, std::size_t& members);

 private:
  // Does not mark the fault as damaged: the line was whole JSON, so LogReader::line stops on it,
  // while a line that did not parse may yet be skipped.
  LineFault malformed(std::string_view what) const {
    return LineFault{Failure{ExitStatus::malformed_log, std::string(at_) + std::string(what)}};
  }
  // A field of the request in either form.
  const Value* field(const Value& request, std::string_view name) const;
  std::optional<LineFault> response(const Value& response);
  std::optional<LineFault> decision(const Value& decision);
  // Goes by line_.operation and line_.answer, so call() runs it after both are set.
  std::optional<LineFault> request_fields(const Value& request, bool version_2_decision);

  std::string_view text_;
  std::string_view at_;
  LogLine& line_;
  // Names the elements of an array request after its operation; call() sets it before field() is
  // used.
  std::span<const std::string_view> fields_;
};

const Value* LineReading::field(const Value& request, std::string_view name) const {
  if (request.kind == Kind::object) return member(&request, name);
  // Element 0 is the operation, so the field at place i stands in element i + 1: place 1 needs an
  // array of at least 3 items, and a shorter one gives none, like a missing key.
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i] == name) return i + 1 < request.items.size() ? &request.items[i + 1] : nullptr;
  return nullptr;
}

std::optional<LineFault> LineReading::seq(const Value& root, std::size_t& members) {
  const Value* seq = member(&root, "seq");
  members = 0;
  // "seq" may be left out; `members` then stays 0 and the caller's exact member count expects one
  // fewer.
  if (seq == nullptr) return std::nullopt;
  if (!is(seq, Kind::unsigned_integer) || seq->unsigned_integer == 0)
    return malformed(R"(expected "seq" as a whole number from 1)");
  line_.has_seq = true;
  line_.seq = seq->unsigned_integer;
  members = 1;
  return std::nullopt;
}

std::optional<LineFault> LineReading::header(const Value& root) {
  const Value* version = member(&root, "bv_log");
  const Value* config = member(&root, "config");
  const Value* library = member(&root, "library");
  const Value* run = member(&root, "run");
  if (version == nullptr || config == nullptr) return malformed(kHeaderShapes[1]);
  if (!is(version, Kind::unsigned_integer) || (version->unsigned_integer != 1 && version->unsigned_integer != 2))
    return malformed("expected version 1 or 2 in the header's \"bv_log\"");
  line_.version = version->unsigned_integer;
  // A "library" in a version 1 header leaves this false, so the count below finds 3 members where
  // it expects 2 and refuses the line.
  line_.has_library = library != nullptr && line_.version == 2;
  std::size_t members = 0;
  if (line_.version == 2) {
    if (auto fault = seq(root, members)) return fault;
    if (run != nullptr) {
      if (!is(run, Kind::unsigned_integer) || run->unsigned_integer == 0)
        return malformed(R"(expected the header's "run" as a whole number from 1)");
      line_.has_run = true;
      line_.run = run->unsigned_integer;
      ++members;
    }
  }
  // The exact count is what refuses unknown members: a version 2 header with "library", "seq" and
  // "run" must have 3 + 2 = 5. Without "library" the base is 2.
  if (root.keys.size() != (line_.has_library ? 3u : 2u) + members) return malformed(kHeaderShapes[line_.version]);
  if (line_.has_library) {
    const Value* build = member(library, "build");
    const Value* text = member(library, "version");
    if (!is(build, Kind::string) || !is(text, Kind::string))
      return malformed(R"(expected the header's "library" as {"build":"...","version":"..."})");
    line_.library_build = build->text;
    line_.library_version = text->text;
  }
  if (!is(config, Kind::object) && !is(config, Kind::array))
    return malformed("the header's configuration: expected a configuration object");
  // The configuration is kept as its text in the line; just its kind is tested here.
  line_.config = member_text(text_, static_cast<std::size_t>(config - root.items.data()));
  return std::nullopt;
}

std::optional<LineFault> LineReading::call(const Value& root, std::uint64_t version) {
  const Value* request = member(&root, "request");
  const Value* response = member(&root, "response");
  // In version 1 these stay null even when the line has them, so such a line fails the count of
  // answers or of members.
  const Value* decision = version == 2 ? member(&root, "decision") : nullptr;
  const Value* ok = version == 2 ? member(&root, "ok") : nullptr;
  const Value* error = version == 2 ? member(&root, "error") : nullptr;
  const int answers = int{response != nullptr} + int{decision != nullptr} + int{ok != nullptr} + int{error != nullptr};
  std::size_t members = 0;
  // seq() comes before the migration because migration() reads has_seq for its own member count.
  if (root.kind == Kind::object && version == 2) {
    if (auto fault = seq(root, members)) return fault;
    if (const Value* migration = member(&root, "migration"); migration != nullptr && request == nullptr)
      return this->migration(root, *migration);
  }
  // One answer and nothing unknown: {"seq":5,"request":...,"ok":true} has 3 members, 2 plus the
  // one that seq() took. A "response" is accepted in both versions.
  if (root.kind != Kind::object || request == nullptr || answers != 1 || root.keys.size() != 2 + members)
    return malformed(kCallShapes[version]);
  const Value* op = member(request, "op");
  // An empty array leaves `op` null and so fails as a request without its operation.
  if (is(request, Kind::array) && !request->items.empty()) op = &request->items[0];
  if (!is(op, Kind::string)) return malformed("expected a request with its operation");
  line_.operation = operation_of(op->text);
  fields_ = array_fields(line_.operation);

  // Exactly one answer is present here, so the last branch may take it to be `error`. The `this->`
  // is needed because the locals hide the methods of the same names.
  if (response != nullptr) {
    if (auto fault = this->response(*response)) return fault;
  } else if (decision != nullptr) {
    if (line_.operation != Operation::choose) return malformed("expected a decision only for a choose request");
    if (auto fault = this->decision(*decision)) return fault;
  } else if (ok != nullptr) {
    if (!is_true(ok)) return malformed(R"(expected "ok":true)");
    if (line_.operation == Operation::choose) return malformed(R"(expected the choose's "decision")");
    line_.answer = Answer::success;
  } else {
    if (!is(error, Kind::string)) return malformed(R"(expected the error's message as a string)");
    line_.answer = Answer::refused;
  }
  if (auto fault = request_fields(*request, decision != nullptr)) return fault;
  if (line_.operation == Operation::restore && line_.answer == Answer::success) {
    // The snapshot's text, for a run that starts from it.
    const Value* snapshot = field(*request, "snapshot");
    if (snapshot == nullptr) return malformed(R"(expected a restore request with its "snapshot")");
    // Two cuts: the request out of the line, then the snapshot out of the request. index_of
    // already counts the operation at element 0 of an array, so element_text needs no shift.
    const std::string_view request_text = member_text(text_, index_of(root, request));
    line_.snapshot = request->kind == Kind::object ? member_text(request_text, index_of(*request, snapshot))
                                                   : element_text(request_text, index_of(*request, snapshot));
  }
  return std::nullopt;
}

std::optional<LineFault> LineReading::migration(const Value& root, const Value& migration) {
  const Value* options = member(&migration, "options");
  const Value* report = member(&migration, "report");
  // {"seq":4,"migration":{...}} has 2 members, 1 plus the "seq" that call() has already read.
  if (root.keys.size() != 1u + (line_.has_seq ? 1u : 0u) || !is(options, Kind::object) || !is(report, Kind::object) ||
      migration.keys.size() != 2)
    return malformed(R"(expected the migration line {"migration":{"options":{...},"report":{...}}})");
  line_.migration = true;
  const std::string_view text = member_text(text_, index_of(root, &migration));
  line_.migration_options = member_text(text, index_of(migration, options));
  line_.migration_report = member_text(text, index_of(migration, report));
  return std::nullopt;
}

std::optional<LineFault> LineReading::response(const Value& response) {
  const Value* ok = member(&response, "ok");
  if (!is(ok, Kind::boolean)) return malformed("expected a response envelope with \"ok\"");
  const Value* data = member(&response, "data");
  // Asked of every success, though the content of "data" is read for a choose alone.
  if (ok->boolean && data == nullptr) return malformed("expected the response's \"data\"");
  line_.answer = ok->boolean ? Answer::success : Answer::refused;
  if (line_.operation != Operation::choose || !ok->boolean) return std::nullopt;
  line_.answer = Answer::decision;
  line_.named_probabilities = true;
  const Value* action = member(data, "action");
  const Value* id = member(data, "decision_id");
  const Value* baseline = member(data, "baseline");
  const Value* probabilities = member(data, "probabilities");
  if (!is(action, Kind::string) || !is(id, Kind::unsigned_integer) || !is(baseline, Kind::boolean) ||
      !is(probabilities, Kind::array))
    return malformed("expected a decision with \"action\", \"baseline\", \"decision_id\" and \"probabilities\"");
  line_.action = action->text;
  line_.id = id->unsigned_integer;
  line_.baseline = baseline->boolean;
  for (const Value& entry : probabilities->items) {
    const Value* name = member(&entry, "action");
    const Value* p = member(&entry, "probability");
    if (!is(name, Kind::string)) return malformed("expected each probability as {\"action\":...,\"probability\":...}");
    // A missing or non-numeric probability becomes 0.0 instead of a fault here;
    // LogReader::probabilities then reports it under its action's name as missing or 0.
    line_.probabilities.push_back(Probability{name->text, is_number(p) ? number(*p) : 0.0});
  }
  return std::nullopt;
}

std::optional<LineFault> LineReading::decision(const Value& decision) {
  line_.answer = Answer::decision;
  // The list holds bare numbers, so the names stay empty and LogReader::probabilities pairs the
  // values with the request's allowed actions by place.
  line_.named_probabilities = false;
  const Value* action = member(&decision, "action");
  const Value* id = member(&decision, "id");
  const Value* baseline = member(&decision, "baseline");
  const Value* probabilities = member(&decision, "probabilities");
  auto expected = [&] {
    return malformed(R"(expected a decision with "action", "baseline", "id" and "probabilities", a list of numbers)");
  };
  if (!is(action, Kind::string) || !is(id, Kind::unsigned_integer) || !is(baseline, Kind::boolean) ||
      !is(probabilities, Kind::array))
    return expected();
  line_.action = action->text;
  line_.id = id->unsigned_integer;
  line_.baseline = baseline->boolean;
  for (const Value& p : probabilities->items) {
    if (!is_number(&p)) return expected();
    line_.probabilities.push_back(Probability{{}, number(p)});
  }
  return std::nullopt;
}

std::optional<LineFault> LineReading::request_fields(const Value& request, bool version_2_decision) {
  switch (line_.operation) {
    case Operation::choose: {
      // A refused choose makes no step, so its fields may be missing or mistyped.
      if (line_.answer == Answer::refused) return std::nullopt;
      const Value* role = field(request, "role");
      const Value* context = field(request, "context");
      if (!is(role, Kind::string) || !is(context, Kind::string))
        return malformed("expected a choose request with \"role\" and \"context\"");
      line_.role = role->text;
      line_.context = context->text;
      // Named probabilities tell by themselves which actions were allowed; a bare list needs the
      // request for that.
      if (!version_2_decision) return std::nullopt;
      const Value* allowed = field(request, "allowed");
      bool names = is(allowed, Kind::array);
      // `names` guards the loop: a missing or non-array `allowed` does not enter it, and the first
      // entry that is no string ends it. An empty list passes.
      for (std::size_t i = 0; names && i < allowed->items.size(); ++i) {
        names = allowed->items[i].kind == Kind::string;
        if (names) line_.allowed.push_back(allowed->items[i].text);
      }
      if (!names) return malformed("expected a choose request with \"allowed\", a list of action names");
      return std::nullopt;
    }
    case Operation::feedback: {
      const Value* id = field(request, "decision_id");
      const Value* reward = field(request, "reward");
      const Value* observed = field(request, "observed");
      // Tested whatever the answer, so even a refused feedback must have all three.
      if (!is(id, Kind::unsigned_integer) || !is_number(reward) || !is(observed, Kind::boolean))
        return malformed("expected a feedback request with \"decision_id\", \"reward\" and \"observed\"");
      line_.decision_id = id->unsigned_integer;
      line_.reward = number(*reward);
      line_.observed = observed->boolean;
      return std::nullopt;
    }
    case Operation::age: {
      if (line_.answer != Answer::success) return std::nullopt;
      const Value* steps = field(request, "steps");
      // The bound lets LogReader::call store the steps in 8 bits. A count of 0 passes here and is
      // refused there.
      if (!is(steps, Kind::unsigned_integer) || steps->unsigned_integer > kMaxAgeSteps)
        return malformed("expected an age request with \"steps\"");
      line_.steps = steps->unsigned_integer;
      return std::nullopt;
    }
    // The other operations, unknown ones included, pass without a look at their fields;
    // LogReader::call decides what becomes of them.
    default:
      return std::nullopt;
  }
}

}  // namespace

void clear_line(LogLine& line) {
  // The two vectors are moved out and back so that their storage serves the next line, while
  // everything else returns to its default.
  std::vector<std::string_view> allowed = std::move(line.allowed);
  std::vector<Probability> probabilities = std::move(line.probabilities);
  allowed.clear();
  probabilities.clear();
  line = LogLine{};
  line.allowed = std::move(allowed);
  line.probabilities = std::move(probabilities);
}

std::optional<LineFault> read_line(std::string_view text, std::uint64_t version, Value& value, std::string_view at,
                                   LogLine& line) {
  // Needed even after scan_call_line has cleared the line, since a scan that gave up may have
  // filled part of it.
  clear_line(line);
  Result<Value> read = read_json_value(text);
  if (!read.ok()) {
    LineFault fault{Failure{ExitStatus::malformed_log, std::string(at) + read.error().message}};
    // Lets LogReader::line hold the fault back until the next line shows whether this one may be
    // skipped.
    fault.damaged = true;
    return fault;
  }
  // Kept in the caller's `value` because `line` holds views, such as its role and context, that
  // are read after this call returns.
  value = std::move(read).value();
  LineReading reading(text, at, line);
  // The key alone makes a header, whatever the version, so one is recognised in the middle of a
  // log too.
  if (member(&value, "bv_log") != nullptr) {
    line.header = true;
    auto fault = reading.header(value);
    // A faulty header is still marked as one, so that LogReader::line reports its own fault and
    // not a missing header.
    if (fault) fault->header = true;
    return fault;
  }
  if (version == 0) return LineFault{Failure{ExitStatus::malformed_log, std::string(at) + std::string(kHeaderShapes[1])}};
  return reading.call(value, version);
}

}  // namespace bv::evaluate
