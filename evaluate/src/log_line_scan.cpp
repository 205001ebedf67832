// The scan of a call line in the shapes the writers produce: the line's
// frame and the engine's answers byte for byte as they are written, the
// request in either form with blanks allowed, every value passed over with
// its grammar checked. Anything else is left to the careful reading.
#include <cstring>

#include "log_line.h"

namespace bv::evaluate {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Every value the scan passes over stands inside the line's object and the
// request or the response: two containers open around it.
constexpr int kOpenAround = 2;

class Scan {
 public:
  explicit Scan(std::string_view text) : text_(text) {}

  bool at_end() const { return at_ == text_.size(); }
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  // The blanks that may stand between tokens (a log line holds no line feed).
  void blanks() {
    while (peek() == ' ' || peek() == '\t' || peek() == '\r') ++at_;
  }
  bool literal(std::string_view bytes) {
    if (text_.size() - at_ < bytes.size() || std::memcmp(text_.data() + at_, bytes.data(), bytes.size()) != 0)
      return false;
    at_ += bytes.size();
    return true;
  }
  // A string without escapes, from its opening quote.
  bool plain_string(std::string_view& out) {
    if (peek() != '"') return false;
    const std::size_t end = json_value_end(text_, at_);
    if (end == kNone || std::memchr(text_.data() + at_, '\\', end - at_) != nullptr) return false;
    out = text_.substr(at_ + 1, end - at_ - 2);
    at_ = end;
    return true;
  }
  // The rest of a string whose opening quote has just been passed.
  bool string_content() {
    at_ = json_value_end(text_, at_ - 1);
    return at_ != kNone;
  }
  // A nonnegative integer in plain digits that fits in 64 bits.
  bool unsigned_integer(std::uint64_t& out) {
    const std::size_t from = at_;
    std::uint64_t value = 0;
    for (; at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; ++at_) {
      const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
      if (value > (UINT64_MAX - digit) / 10) return false;
      value = value * 10 + digit;
    }
    const char next = peek();
    if (at_ == from || (text_[from] == '0' && at_ - from > 1) || next == '.' || next == 'e' || next == 'E')
      return false;
    out = value;
    return true;
  }
  bool number(double& out) {
    if (peek() != '-' && (peek() < '0' || peek() > '9')) return false;
    const std::size_t end = json_value_end(text_, at_);
    if (end == kNone) return false;
    out = json_number_value(text_.substr(at_, end - at_));
    at_ = end;
    return true;
  }
  bool boolean(bool& out) {
    if (literal("true")) return out = true;
    out = false;
    return literal("false");
  }
  bool value() {
    at_ = json_value_end(text_, at_, kOpenAround);
    return at_ != kNone;
  }
  // After an element or member: true on a comma, false at `close` (passed);
  // anything else fails `ok`.
  bool more(char close, bool& ok) {
    blanks();
    if (peek() == ',') {
      ++at_;
      blanks();
      return true;
    }
    ok = peek() == close;
    if (ok) ++at_;
    return false;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The request's fields that the reader uses, each at most once.
enum Field : unsigned { kOp = 1, kRole = 2, kContext = 4, kAllowed = 8, kId = 16, kReward = 32, kObserved = 64, kSteps = 128 };

class RequestScan {
 public:
  RequestScan(Scan& scan, LogLine& line) : scan_(scan), line_(line) {}

  bool read() {
    scan_.blanks();
    if (scan_.literal("{")) return object();
    if (scan_.literal("[")) return array();
    return false;
  }
  unsigned seen() const { return seen_; }

 private:
  bool object() {
    scan_.blanks();
    bool ok = true;
    do {
      std::string_view key;
      if (!scan_.plain_string(key)) return false;
      scan_.blanks();
      if (!scan_.literal(":")) return false;
      scan_.blanks();
      if (!member(key)) return false;
    } while (scan_.more('}', ok));
    return ok && (seen_ & kOp) != 0;
  }

  bool array() {
    scan_.blanks();
    std::string_view op;
    if (!scan_.plain_string(op)) return false;
    seen_ |= kOp;
    line_.operation = operation_of(op);
    const std::span<const std::string_view> fields = array_fields(line_.operation);
    bool ok = true;
    for (std::size_t index = 0; scan_.more(']', ok); ++index)
      if (!(index < fields.size() ? member(fields[index]) : scan_.value())) return false;
    return ok;
  }

  bool once(Field field) {
    if (seen_ & field) return false;
    seen_ |= field;
    return true;
  }

  bool member(std::string_view key) {
    if (key == "op") {
      std::string_view op;
      if (!once(kOp) || !scan_.plain_string(op)) return false;
      line_.operation = operation_of(op);
      return true;
    }
    if (key == "role") return once(kRole) && scan_.plain_string(line_.role);
    if (key == "context") return once(kContext) && scan_.plain_string(line_.context);
    if (key == "allowed") return once(kAllowed) && allowed();
    if (key == "decision_id") return once(kId) && scan_.unsigned_integer(line_.decision_id);
    if (key == "reward") return once(kReward) && scan_.number(line_.reward);
    if (key == "observed") return once(kObserved) && scan_.boolean(line_.observed);
    if (key == "steps") return once(kSteps) && scan_.unsigned_integer(line_.steps);
    return scan_.value();
  }

  bool allowed() {
    if (!scan_.literal("[")) return false;
    scan_.blanks();
    bool ok = true;
    if (scan_.peek() == ']') return scan_.literal("]");
    do {
      if (!scan_.plain_string(line_.allowed.emplace_back())) return false;
    } while (scan_.more(']', ok));
    return ok;
  }

  Scan& scan_;
  LogLine& line_;
  unsigned seen_ = 0;
};

// {"action":"a","baseline":false,"decision_id":7,"probabilities":[{"action":"a","probability":0.5},...]}
bool version_1_decision(Scan& scan, LogLine& line) {
  line.named_probabilities = true;
  if (!scan.literal(R"({"action":)") || !scan.plain_string(line.action) || !scan.literal(R"(,"baseline":)") ||
      !scan.boolean(line.baseline) || !scan.literal(R"(,"decision_id":)") || !scan.unsigned_integer(line.id) ||
      !scan.literal(R"(,"probabilities":[)"))
    return false;
  if (scan.literal("]}")) return true;
  do {
    Probability& p = line.probabilities.emplace_back();
    if (!scan.literal(R"({"action":)") || !scan.plain_string(p.action) || !scan.literal(R"(,"probability":)") ||
        !scan.number(p.value) || !scan.literal("}"))
      return false;
  } while (scan.literal(","));
  return scan.literal("]}");
}

// {"action":"b","baseline":false,"id":7,"probabilities":[0.25,0.75]}
bool version_2_decision(Scan& scan, LogLine& line) {
  line.named_probabilities = false;
  if (!scan.literal(R"({"action":)") || !scan.plain_string(line.action) || !scan.literal(R"(,"baseline":)") ||
      !scan.boolean(line.baseline) || !scan.literal(R"(,"id":)") || !scan.unsigned_integer(line.id) ||
      !scan.literal(R"(,"probabilities":[)"))
    return false;
  if (scan.literal("]}")) return true;
  do {
    if (!scan.number(line.probabilities.emplace_back().value)) return false;
  } while (scan.literal(","));
  return scan.literal("]}");
}

// The engine's envelope, as version 1 keeps it.
bool response(Scan& scan, LogLine& line) {
  if (scan.literal(R"({"error":")")) {
    line.answer = Answer::refused;
    return scan.string_content() && scan.literal(R"(,"ok":false})");
  }
  if (!scan.literal(R"({"data":)")) return false;
  if (line.operation == Operation::choose) {
    line.answer = Answer::decision;
    if (!version_1_decision(scan, line)) return false;
  } else {
    line.answer = Answer::success;
    if (!scan.value()) return false;
  }
  return scan.literal(R"(,"ok":true})");
}

}  // namespace

bool scan_call_line(std::string_view text, std::uint64_t version, LogLine& line) {
  clear_line(line);
  Scan scan(text);
  if (!scan.literal("{")) return false;
  if (version == 2 && scan.literal(R"("seq":)")) {
    line.has_seq = true;
    if (!scan.unsigned_integer(line.seq) || line.seq == 0 || !scan.literal(",")) return false;
  }
  if (!scan.literal(R"("request":)")) return false;
  RequestScan request(scan, line);
  if (!request.read()) return false;
  scan.blanks();
  bool v2_decision = false;
  if (scan.literal(R"(,"response":)")) {
    if (!response(scan, line)) return false;
  } else if (version != 2) {
    return false;
  } else if (scan.literal(R"(,"decision":)")) {
    line.answer = Answer::decision;
    v2_decision = true;
    if (line.operation != Operation::choose || !version_2_decision(scan, line)) return false;
  } else if (scan.literal(R"(,"ok":true)")) {
    line.answer = Answer::success;
    if (line.operation == Operation::choose) return false;
  } else if (scan.literal(R"(,"error":")")) {
    line.answer = Answer::refused;
    if (!scan.string_content()) return false;
  } else {
    return false;
  }
  if (!scan.literal("}") || !scan.at_end()) return false;
  // A restore that succeeded keeps its snapshot's text: the careful reading finds it.
  if (line.operation == Operation::restore && line.answer == Answer::success) return false;
  // What each operation needs, present; the careful reading names what is
  // not. Only what that reading keeps stays, so both give the same line.
  const unsigned seen = request.seen();
  bool complete = true;
  if (line.operation == Operation::choose && line.answer != Answer::refused)
    complete = (seen & kRole) && (seen & kContext) && (!v2_decision || (seen & kAllowed));
  if (line.operation == Operation::feedback) complete = (seen & kId) && (seen & kReward) && (seen & kObserved);
  if (line.operation == Operation::age && line.answer == Answer::success)
    complete = (seen & kSteps) && line.steps <= kMaxAgeSteps;
  if (line.operation != Operation::choose || line.answer == Answer::refused) line.role = line.context = {};
  if (!v2_decision) line.allowed.clear();
  if (line.operation != Operation::feedback) {
    line.decision_id = 0;
    line.reward = 0.0;
    line.observed = false;
  }
  if (line.operation != Operation::age || line.answer != Answer::success) line.steps = 0;
  return complete;
}

}  // namespace bv::evaluate
