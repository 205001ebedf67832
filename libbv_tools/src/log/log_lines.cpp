#include "log_lines.h"

#include <bv/tools_api.h>

#include <charconv>

namespace bv::decision_log {

namespace {

// Every line begins so, its sequence number next.
constexpr std::string_view kSeqOpen = R"({"seq":)";

// The envelopes as the engine writes them: compact, keys in byte order.
constexpr std::string_view kSuccessOpen = R"({"data":)";
constexpr std::string_view kSuccessClose = R"(,"ok":true})";
constexpr std::string_view kErrorOpen = R"({"error":)";
constexpr std::string_view kErrorClose = R"(,"ok":false})";
// A choose's decision is the only "data" that begins with "action"; every
// answer that carries an inspection begins with its cells.
constexpr std::string_view kDecisionOpen = R"({"data":{"action":")";
constexpr std::string_view kInspectionOpen = R"({"data":{"cells":)";

// Line feeds and carriage returns can stand only between the tokens of a
// JSON text, so blanks in their place keep the document and put it on one line.
void append_on_one_line(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out += text;
  // Most texts hold neither byte: two fast scans tell.
  if (text.find('\n') == std::string_view::npos && text.find('\r') == std::string_view::npos) return;
  for (std::size_t i = start; i < out.size(); ++i)
    if (out[i] == '\n' || out[i] == '\r') out[i] = ' ';
}

bool enveloped(std::string_view response, std::string_view open, std::string_view close) {
  return response.size() >= open.size() + close.size() && response.starts_with(open) && response.ends_with(close);
}

// Reads the engine's own text of a decision, step by step; any other text
// stops it, and the line then keeps the whole response.
class DecisionText {
 public:
  explicit DecisionText(std::string_view text) : rest_(text) {}

  bool literal(std::string_view expected) {
    if (!rest_.starts_with(expected)) return false;
    rest_.remove_prefix(expected.size());
    return true;
  }
  // The bytes up to the first `end_byte`, which stays unread. Tokens are a
  // few bytes long: a plain loop beats a library scan.
  bool token(char end_byte, std::string_view& out) {
    std::size_t end = 0;
    while (end < rest_.size() && rest_[end] != end_byte) ++end;
    if (end == 0 || end == rest_.size()) return false;
    out = rest_.substr(0, end);
    rest_.remove_prefix(end);
    return true;
  }
  bool done() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// {"action":"b","baseline":false,"id":7,"probabilities":[0.25,0.75]} from
// the response's decision, each value copied as the engine wrote it.
bool append_decision(std::string& out, std::string_view response) {
  DecisionText in(response);
  std::string_view action, baseline, id;
  if (!in.literal(kDecisionOpen) || !in.token('"', action) || !in.literal(R"(","baseline":)") ||
      !in.token(',', baseline) || !in.literal(R"(,"decision_id":)") || !in.token(',', id) ||
      !in.literal(R"(,"probabilities":[)"))
    return false;
  const std::size_t start = out.size();
  out += R"(,"decision":{"action":")";
  out += action;
  out += R"(","baseline":)";
  out += baseline;
  out += R"(,"id":)";
  out += id;
  out += R"(,"probabilities":[)";
  for (bool first = true;; first = false) {
    std::string_view probability, name;
    if (!first) out += ',';
    if (!in.literal(R"({"action":")") || !in.token('"', name) || !in.literal(R"(","probability":)") ||
        !in.token('}', probability) || !in.literal("}")) {
      out.resize(start);
      return false;
    }
    out += probability;
    if (in.literal("]")) break;
    if (!in.literal(",")) {
      out.resize(start);
      return false;
    }
  }
  if (!in.literal("}") || !in.literal(kSuccessClose) || !in.done()) {
    out.resize(start);
    return false;
  }
  out += "]}";
  return true;
}

void append_seq(std::string& out, std::uint64_t seq) {
  out += kSeqOpen;
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, seq).ptr;
  out.append(digits, end);
  out += ',';
}

}  // namespace

std::uint64_t leading_seq(std::string_view line) {
  if (!line.starts_with(kSeqOpen)) return 0;
  std::uint64_t seq = 0;
  const char* end = line.data() + line.size();
  const auto [after, error] = std::from_chars(line.data() + kSeqOpen.size(), end, seq);
  return error == std::errc() && after < end && *after == ',' ? seq : 0;
}

void append_header(std::string& out, std::uint64_t seq, std::uint64_t run, std::string_view config) {
  append_seq(out, seq);
  out += R"("bv_log":)";
  out += std::to_string(kFormatVersion);
  out += R"(,"run":)";
  out += std::to_string(run);
  out += R"(,"library":{"build":")";
  out += build_id();
  out += R"(","version":")";
  out += library_version();
  out += R"("},"config":)";
  append_on_one_line(out, config);
  out += "}\n";
}

bool append_exchange(std::string& out, std::uint64_t seq, std::string_view request, std::string_view response,
                     LineForm form) {
  if (!reached_engine(response)) return false;
  append_seq(out, seq);
  out += R"("request":)";
  append_on_one_line(out, request);
  const bool brief = form == LineForm::brief;
  if (brief && enveloped(response, kSuccessOpen, kSuccessClose) && !response.starts_with(kDecisionOpen)) {
    out += R"(,"ok":true)";
  } else if (brief && response.starts_with(kDecisionOpen) && append_decision(out, response)) {
  } else if (brief && enveloped(response, kErrorOpen, kErrorClose) && response[kErrorOpen.size()] == '"') {
    // The message stays as the engine escaped it.
    out += R"(,"error":)";
    out += response.substr(kErrorOpen.size(), response.size() - kErrorOpen.size() - kErrorClose.size());
  } else {
    out += R"(,"response":)";
    out += response;
  }
  out += "}\n";
  return true;
}

void append_migration(std::string& out, std::uint64_t seq, std::string_view options, std::string_view report) {
  append_seq(out, seq);
  out += R"("migration":{"options":)";
  append_on_one_line(out, options);
  out += R"(,"report":)";
  append_on_one_line(out, report);
  out += "}}\n";
}

bool is_successful_commit(std::string_view request, std::string_view response) {
  // Commit, age, inspect and restore all answer with an inspection: only
  // then is the request read, and the commit of the methods is known by sight.
  if (!response.starts_with(kInspectionOpen) || !response.ends_with(kSuccessClose)) return false;
  return request == R"({"op":"commit"})" || is_commit_request(request);
}

}  // namespace bv::decision_log
