// The decision-log writer's lines for an engine's real answers.
//
// Input: the configuration bytes of fuzz_setup.h, then lines. A line whose
// first byte is a control character (other than tab and carriage return) is
// a structured request built from its bytes (a choose, a feedback on a
// recent decision, a commit, an age, a snapshot, a restore of the last
// snapshot, an inspect), written in the object or the array form, with line
// breaks between its tokens or escapes in its strings; any other line is
// sent as it is. Each request is answered by the engine's own request path,
// and a text that is not UTF-8 as the C boundary answers it.
//
// Properties: every exchange gives one line exactly when the answer reached
// the engine, in each form; each line is one line of valid JSON of the
// documented shape, numbered by its "seq" one more than the line before it,
// whose request is the request's document and whose answer is the
// response's (the decision's values, "ok", the error message or the whole
// response); the header is one line holding the configuration's document,
// seq 1 and run 1. Read back by the evaluator, the short log, the log of
// whole responses and the same under version 1's header (its lines without
// their seq) give the same steps and
// figures: as many decisions as feedbacks observed with success and as
// many encounters as commits made, or, with no observed reward, the
// reader's refusal of a log without one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bv/protocol/request.h"
#include "bv/protocol/responder.h"
#include "bv/tools_api.h"
#include "fuzz_checks.h"
#include "fuzz_log_checks.h"
#include "fuzz_setup.h"
#include "log/log_lines.h"

namespace {

using bv::Value;
using bv::fuzz::Bytes;
using bv::fuzz::indexed;
using bv::fuzz::member;
using bv::fuzz::number;
using bv::fuzz::quoted;
namespace log_lines = bv::decision_log;

constexpr std::size_t kMaxSteps = 32;

Value parsed(std::string_view text) {
  bv::Result<Value> read = bv::read_json_value(text);
  BV_CHECK(read.ok(), text);
  return std::move(read).value();
}

// One line appended by the writer: ends with its only line feed, UTF-8,
// one JSON object.
Value line_value(std::string_view line) {
  BV_CHECK(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1, line);
  BV_CHECK(line.find('\r') == std::string_view::npos && bv::fuzz::valid_utf8(line), line);
  Value value = parsed(line.substr(0, line.size() - 1));
  BV_CHECK(value.kind == Value::Kind::object, line);
  return value;
}

class Run {
 public:
  explicit Run(bv::fuzz::Setup setup) : setup_(std::move(setup)) {
    bv::Result<bv::Engine> engine = bv::engine_of_config_text(setup_.config_text);
    BV_CHECK(engine.ok(), setup_.config_text);
    responder_.emplace(std::move(engine).value());
    log_lines::append_header(brief_, 1, 1, setup_.config_text);
    const Value header = line_value(brief_);
    const Value* config = member(header, "config");
    const Value* run = member(header, "run");
    BV_CHECK(header.keys.size() == 5 && header.keys[0] == "seq" && header.items[0].unsigned_integer == 1 &&
                 header.keys[1] == "bv_log" && run != nullptr && run->unsigned_integer == 1 && config != nullptr,
             brief_);
    BV_CHECK(bv::json_text(*config) == bv::json_text(parsed(setup_.config_text)), brief_);
    log_lines::append_header(responses_, 1, 1, setup_.config_text);
    BV_CHECK(responses_ == brief_, responses_);
    version_1_ = R"({"bv_log":1,"config":)" + bv::json_text(*config) + "}\n";
  }

  void line(std::string_view bytes) {
    const auto first = bytes.empty() ? std::uint8_t{'{'} : static_cast<std::uint8_t>(bytes[0]);
    if (first >= 0x20 || first == '\t' || first == '\r') {
      exchange(std::string(bytes));
      return;
    }
    Bytes args(bytes.substr(1));
    const std::uint8_t form = args.next();
    std::string text;
    switch (first % 7) {
      case 0: text = choose_text(args, form); break;
      case 1: text = feedback_text(args, form); break;
      case 2: text = operation(form, "commit"); break;
      case 3: {
        const std::string steps = std::to_string(args.next() % 12);
        text = (form & 1) ? R"(["age",)" + steps + "]" : R"({"op":"age","steps":)" + steps + "}";
        break;
      }
      case 4: text = operation(form, "snapshot"); break;
      case 5:
        text = last_snapshot_.empty() ? operation(form, "inspect")
                                      : R"({"op":"restore","snapshot":)" + last_snapshot_ + "}";
        break;
      default: text = operation(form, "inspect"); break;
    }
    exchange(spread(text, form));
  }

  // Ends the run with a commit, then reads the logs back.
  void finish() {
    exchange(R"({"op":"commit"})");
    const bv::fuzz::ReadLog brief = bv::evaluate::read_log(brief_);
    const bv::fuzz::ReadLog responses = bv::evaluate::read_log(responses_);
    const std::string version_1 = version_1_ + without_seq(responses_.substr(responses_.find('\n') + 1));
    const bv::fuzz::ReadLog old = bv::evaluate::read_log(version_1);
    if (observed_ == 0) {
      for (const bv::fuzz::ReadLog* read : {&brief, &responses, &old})
        BV_CHECK(!read->ok() && read->failure().message == "the log has no observed reward",
                 bv::fuzz::summary(*read) + " | " + brief_);
      return;
    }
    BV_CHECK(brief.ok(), bv::fuzz::summary(brief) + " | " + brief_);
    BV_CHECK(responses.ok(), bv::fuzz::summary(responses) + " | " + responses_);
    BV_CHECK(old.ok(), bv::fuzz::summary(old) + " | " + version_1);
    const bv::evaluate::DecisionLog& log = brief.value();
    bv::fuzz::check_figures(log, brief_);
    BV_CHECK(log.warnings.empty(), log.warnings.front());
    BV_CHECK(log.decisions == observed_ && log.encounters == commits_,
             bv::fuzz::summary(brief) + " | observed " + std::to_string(observed_) + ", commits " +
                 std::to_string(commits_) + " | " + brief_);
    BV_CHECK(bv::fuzz::same_steps_and_figures(log, responses.value()), brief_ + " | " + responses_);
    BV_CHECK(bv::fuzz::same_steps_and_figures(log, old.value()), brief_ + " | " + version_1);
  }

 private:
  // Lines as version 1 wrote them: without the seq each begins with.
  static std::string without_seq(std::string_view lines) {
    std::string out;
    for (std::size_t from = 0, end; (end = lines.find('\n', from)) != std::string_view::npos; from = end + 1) {
      const std::string_view line = lines.substr(from, end - from + 1);
      BV_CHECK(line.starts_with(R"({"seq":)"), std::string(line));
      out += '{';
      out += line.substr(line.find(',') + 1);
    }
    return out;
  }

  std::string operation(std::uint8_t form, std::string_view name) {
    return (form & 1) ? "[" + quoted(name) + "]" : R"({"op":)" + quoted(name) + "}";
  }

  // An identifier, its first character written as an escape when asked.
  static std::string identifier(std::string_view name, bool escaped) {
    if (!escaped) return quoted(name);
    static constexpr char kHex[] = "0123456789abcdef";
    const auto c = static_cast<unsigned char>(name[0]);
    return "\"\\u00" + std::string{kHex[c >> 4], kHex[c & 15]} + std::string(name.substr(1)) + "\"";
  }

  std::string choose_text(Bytes& args, std::uint8_t form) {
    const std::size_t r = args.next() % (setup_.actions.size() + 1);
    const std::size_t j = args.next() % (setup_.contexts + 1);
    const std::uint8_t mask = args.next();
    const bool escaped = form & 4;
    const std::string role = identifier(r < setup_.actions.size() ? indexed('r', r) : "rx", escaped);
    const std::string context = identifier(j < setup_.contexts ? indexed('c', j) : "cx", escaped);
    std::string list = "[";
    for (std::size_t k = 0; k < 4; ++k) {
      if (!(mask & (1u << k))) continue;
      list += list.size() > 1 ? "," : "";
      list += identifier(indexed('a', (mask & 0x10) ? 3 - k : k), escaped && (mask & 0x20));
    }
    list += "]";
    const std::string baseline = (mask & 0x40) ? "true" : "false";
    if (form & 1) return R"(["choose",)" + role + "," + context + "," + list + "," + baseline + "]";
    if (form & 2)
      return R"({"allowed":)" + list + R"(,"context":)" + context + R"(,"baseline":)" + baseline +
             R"(,"role":)" + role + R"(,"op":"choose"})";
    return R"({"op":"choose","role":)" + role + R"(,"context":)" + context + R"(,"allowed":)" + list + "}";
  }

  std::string feedback_text(Bytes& args, std::uint8_t form) {
    const std::uint8_t which = args.next();
    const std::uint8_t reward_byte = args.next();
    const std::uint64_t id = recent_.empty() || (which & 0x80) ? (which & 0x3f)
                                                                : recent_[recent_.size() - 1 - which % recent_.size()];
    const std::string reward = number((reward_byte - 128) / 128.0);
    const std::string observed = (which & 0x40) ? "false" : "true";
    if (form & 1) return R"(["feedback",)" + std::to_string(id) + "," + reward + "," + observed + "]";
    return R"({"op":"feedback","decision_id":)" + std::to_string(id) + R"(,"reward":)" + reward +
           R"(,"observed":)" + observed + "}";
  }

  // Line breaks after the commas and the opening brackets when asked: the
  // same document over several lines.
  static std::string spread(const std::string& text, std::uint8_t form) {
    if (!(form & 8)) return text;
    std::string out;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      out += c;
      if (c == '"' && (i == 0 || text[i - 1] != '\\')) in_string = !in_string;
      if (!in_string && (c == ',' || c == '[' || c == '{')) out += (form & 16) ? "\r\n " : "\n";
    }
    return out;
  }

  void exchange(std::string text) {
    // Hosts speak through the C interface: a C string ends at its first NUL,
    // and a text that is not UTF-8 is refused there.
    text.resize(bv::fuzz::up_to_nul(text).size());
    std::string response;
    if (!bv::is_valid_utf8(text)) {
      response = bv::error_envelope_text("JSON must be valid UTF-8");
    } else {
      response = responder_->request(text).str();
    }
    const bool reached = bv::reached_engine(response);
    for (std::string* out : {&brief_, &responses_}) {
      const log_lines::LineForm form = out == &brief_ ? log_lines::LineForm::brief : log_lines::LineForm::responses;
      const std::size_t before = out->size();
      BV_CHECK(log_lines::append_exchange(*out, seq_ + 1, text, response, form) == reached, response);
      if (!reached) {
        BV_CHECK(out->size() == before, *out);
        continue;
      }
      check_line(std::string_view(*out).substr(before), text, response, form);
    }
    if (reached) {
      ++seq_;
      follow(text, response);
    }
  }

  void check_line(std::string_view line, const std::string& request, const std::string& response,
                  log_lines::LineForm form) {
    const Value value = line_value(line);
    BV_CHECK(value.keys.size() == 3 && value.keys[0] == "seq" && value.keys[1] == "request", line);
    BV_CHECK(value.items[0].kind == Value::Kind::unsigned_integer && value.items[0].unsigned_integer == seq_ + 1, line);
    BV_CHECK(bv::json_text(value.items[1]) == bv::json_text(parsed(request)), line);
    const bv::fuzz::Envelope envelope = bv::fuzz::read_envelope(response);
    const std::string& answer = value.keys[2];
    const Value& item = value.items[2];
    const bool decision = envelope.ok && bv::fuzz::has_keys(envelope.data(), bv::fuzz::kDecisionKeys);
    if (form == log_lines::LineForm::responses) {
      BV_CHECK(answer == "response" && bv::json_text(item) == response, line);
    } else if (decision) {
      static constexpr std::string_view kKeys[] = {"action", "baseline", "id", "probabilities"};
      BV_CHECK(answer == "decision" && bv::fuzz::has_keys(item, kKeys), line);
      const Value& data = envelope.data();
      BV_CHECK(item.items[0].text == data.items[0].text && item.items[1].boolean == data.items[1].boolean &&
                   item.items[2].unsigned_integer == data.items[2].unsigned_integer,
               line);
      const std::vector<Value>& listed = item.items[3].items;
      const std::vector<Value>& given = data.items[3].items;
      BV_CHECK(listed.size() == given.size(), line);
      for (std::size_t k = 0; k < listed.size(); ++k)
        BV_CHECK(bv::json_text(listed[k]) == bv::json_text(given[k].items[1]), line);
    } else if (envelope.ok) {
      BV_CHECK(answer == "ok" && item.kind == Value::Kind::boolean && item.boolean, line);
    } else {
      BV_CHECK(answer == "error" && item.kind == Value::Kind::string && item.text == envelope.error, line);
    }
  }

  // What the evaluator will count, from the request as the engine reads it.
  void follow(const std::string& text, const std::string& response) {
    const bv::fuzz::Envelope envelope = bv::fuzz::read_envelope(response);
    if (!envelope.ok) return;
    bv::RequestScratch scratch;
    bv::Request request;
    BV_CHECK(bv::read_request(text, scratch, request).ok(), text);
    if (const auto* feedback = std::get_if<bv::FeedbackRequest>(&request)) {
      if (feedback->observed) ++observed_;
    } else if (std::holds_alternative<bv::CommitRequest>(request)) {
      ++commits_;
    } else if (bv::fuzz::has_keys(envelope.data(), bv::fuzz::kDecisionKeys)) {
      recent_.push_back(envelope.data().items[2].unsigned_integer);
      if (recent_.size() > 8) recent_.erase(recent_.begin());
    } else if (bv::fuzz::has_keys(envelope.data(), bv::fuzz::kSnapshotKeys)) {
      last_snapshot_ = envelope.data_text;
    }
  }

  bv::fuzz::Setup setup_;
  std::optional<bv::Responder> responder_;
  std::string brief_;      // the log of short lines
  std::string responses_;  // the log of whole responses
  std::string version_1_;  // version 1's header
  std::vector<std::uint64_t> recent_;
  std::string last_snapshot_;
  std::uint64_t observed_ = 0;
  std::uint64_t commits_ = 0;
  std::uint64_t seq_ = 1;  // the seq of the logs' last line
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(std::string_view(reinterpret_cast<const char*>(data), size));
  bv::fuzz::Setup setup = bv::fuzz::make_setup(in);
  // The configuration over several lines, when the next byte asks.
  if (in.next() & 1) {
    std::string spread;
    for (const char c : setup.config_text) spread += c == ',' ? ",\r\n" : std::string(1, c);
    setup.config_text = spread;
  }
  Run run(std::move(setup));
  std::string_view rest = in.rest();
  for (std::size_t steps = 0; steps < kMaxSteps && !rest.empty(); ++steps) {
    const std::size_t end = rest.find('\n');
    run.line(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  run.finish();
  return 0;
}
