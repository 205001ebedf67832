/*
 * Reads just enough of a request text or of an engine's answer to decide how to handle it, by
 * plain text tests first and a JSON parse where those do not settle it. On the way in, split_batch
 * cuts an array body into elements and asks operation_of what each one names. On the way out,
 * envelope_reply takes its status from envelope_status, which rests on envelope_ok and
 * envelope_error. The functions share no state, but split_batch returns views into the body, which
 * must outlive them.
 */
#include "requests.h"

#include <algorithm>

#include "bv/tools_api.h"

namespace bv::serve {
namespace {

// The suffix test in envelope_ok needs "ok" to be the last key, written without spaces. Another
// key order or spacing would make a success count as a refusal.
constexpr std::string_view kOkEnd = ",\"ok\":true}";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

// Gives a pointer into `object`, so the result must not outlive it. Of repeated keys the first
// wins.
const Value* member(const Value& object, std::string_view key) {
  if (object.kind != Value::Kind::object) return nullptr;
  for (std::size_t i = 0; i < object.keys.size(); ++i) {
    if (object.keys[i] == key) return &object.items[i];
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> operation_of(std::string_view text) {
  // The usual texts name their operation first, without escapes: read so at
  // once. A text that goes on to name another is refused by the engine,
  // which then changed nothing.
  for (const std::string_view start : {std::string_view("{\"op\":\""), std::string_view("[\"")}) {
    if (!text.starts_with(start)) continue;
    const std::size_t end = text.find('"', start.size());
    if (end == std::string_view::npos) break;
    const std::string_view name = text.substr(start.size(), end - start.size());
    if (name.find('\\') != std::string_view::npos) break;
    return std::string(name);
  }
  auto value = read_json_value(text);
  if (!value.ok()) return std::nullopt;
  const Value& document = value.value();
  const Value* op = nullptr;
  if (document.kind == Value::Kind::object) op = member(document, "op");
  if (document.kind == Value::Kind::array && !document.items.empty()) op = &document.items.front();
  if (op == nullptr || op->kind != Value::Kind::string) return std::nullopt;
  return op->text;
}

// A name not known here counts as changing the engine.
bool changes_state(std::string_view operation) { return operation != "inspect" && operation != "snapshot"; }

std::optional<std::vector<std::string_view>> split_batch(std::string_view body) {
  std::vector<std::string_view> elements;
  std::size_t at = skip_space(body, 0);
  if (at == body.size() || body[at] != '[') return std::nullopt;
  at = skip_space(body, at + 1);
  // An empty array is a batch of no elements, not an error.
  if (at < body.size() && body[at] == ']') return skip_space(body, at + 1) == body.size() ? std::optional(elements) : std::nullopt;
  while (true) {
    const std::size_t end = json_value_end(body, at, 1);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view element = body.substr(at, end - at);
    const auto operation = operation_of(element);
    if (!operation || (*operation != "choose" && *operation != "feedback")) return std::nullopt;
    // Tested before the push: the 1000th element is taken, a 1001st refuses the whole batch.
    if (elements.size() == kMaxBatchRequests) return std::nullopt;
    elements.push_back(element);
    at = skip_space(body, end);
    if (at == body.size()) return std::nullopt;
    if (body[at] == ']') break;
    if (body[at] != ',') return std::nullopt;
    at = skip_space(body, at + 1);
  }
  if (skip_space(body, at + 1) != body.size()) return std::nullopt;
  return elements;
}

bool envelope_ok(std::string_view envelope) { return envelope.ends_with(kOkEnd); }

std::string envelope_error(std::string_view envelope) {
  if (envelope_ok(envelope)) return {};
  auto value = read_json_value(envelope);
  // An envelope that cannot be parsed is handed back whole as its own message.
  if (!value.ok()) return std::string(envelope);
  const Value* error = member(value.value(), "error");
  return error != nullptr && error->kind == Value::Kind::string ? error->text : std::string();
}

std::uint64_t decision_id_of(std::string_view envelope) {
  constexpr std::string_view kId = ",\"decision_id\":";
  if (!envelope.starts_with("{\"data\":{\"action\":") || !envelope_ok(envelope)) return 0;
  // The decision's keys are written in byte order: "action", "baseline", "decision_id".
  const std::size_t at = envelope.find(kId);
  if (at == std::string_view::npos) return 0;
  std::uint64_t id = 0;
  // Stops at the first character that is no digit: from 17} the id grows to 1, then 17.
  for (std::size_t i = at + kId.size(); i < envelope.size() && envelope[i] >= '0' && envelope[i] <= '9'; ++i) {
    id = id * 10 + static_cast<std::uint64_t>(envelope[i] - '0');
  }
  return id;
}

int envelope_status(std::string_view envelope) {
  if (envelope_ok(envelope)) return 200;
  const std::string message = envelope_error(envelope);
  // Only an exact match of the whole message makes a refusal retryable.
  const bool retry = std::find(std::begin(kRetryMessages), std::end(kRetryMessages), message) != std::end(kRetryMessages);
  return retry ? 503 : 422;
}

HttpReply envelope_reply(std::string envelope) {
  HttpReply reply;
  // The status is read from the text before the body is moved away.
  reply.status = envelope_status(envelope);
  if (reply.status == 503) reply.headers.emplace_back("Retry-After", "1");
  reply.body = std::move(envelope);
  return reply;
}

}  // namespace bv::serve
