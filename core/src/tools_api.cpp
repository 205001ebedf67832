/*
 * Gives tools text-level access to configs, snapshots, requests and answers, handing much of the
 * work to the protocol readers and writers. Readers report bad input through a Result, a false or
 * npos; writers go through JsonWriter or wrap text in the envelope's constant parts. Two helpers
 * keep thread_local storage, so calls on different threads do not share it, while a later call on
 * the same thread reuses it.
 */
#include "bv/tools_api.h"

#include "bv/json/lexer.h"
#include "bv/json/tree_reader.h"
#include "bv/protocol/config_reader.h"
#include "bv/protocol/documents_writer.h"
#include "bv/protocol/envelope.h"
#include "bv/protocol/request.h"
#include "bv/protocol/request_fields.h"

namespace bv {

Result<Config> read_config(std::string_view text) { return read_config_text(text); }

Result<Engine> engine_of_config_text(std::string_view text) {
  // Encoding is checked before parsing, so text that is not UTF-8 gets its own message without the
  // config prefix. An error from Engine::create is passed on unprefixed too.
  if (!is_valid_utf8(text)) return Error{std::string(kNotUtf8Message)};
  Result<Config> config = read_config_text(text);
  if (!config.ok()) return Error{std::string(kInvalidConfigPrefix) + config.error().message};
  return Engine::create(std::move(config).value());
}

Result<Config> read_config_part(std::string_view text) {
  Config config;
  std::string strings;
  Status read = read_record_text<kConfigTable>(text, kConfigDesc, config, strings);
  if (!read.ok()) return std::move(read).error();
  return config;
}

std::string config_text(const Config& config) {
  JsonWriter out;
  write_config(out, config);
  return out.take().str();
}

// The returned reference is to shared storage: the next call on this thread clears it, so finish
// with one result before asking for another.
Document& skipped_values(std::string_view text) {
  // One per thread: the tools read on many threads at once.
  thread_local Document document;
  document.text = text;
  document.nodes.clear();
  document.arena.clear();
  return document;
}

// Returns the index just past the value that starts at or after at, or npos when only whitespace
// is left or the value does not parse. For "[ null]" with at 1, the space is skipped to index 2
// and the literal's 4 bytes give 6.
std::size_t json_value_end(std::string_view text, std::size_t at, int open) {
  constexpr std::size_t kNone = std::string_view::npos;
  while (at < text.size() && is_json_whitespace(text[at])) ++at;
  if (at >= text.size()) return kNone;
  // The plain tokens are the lexer's alone; anything else is the reader's.
  const char first = text[at];
  NodeKind kind;
  PlainNumber number;
  if (first == '"') {
    if (const std::size_t after = scan_plain_string(text, at); after != kNone) return after;
  } else if (first == 'n' || first == 't' || first == 'f') {
    if (const std::size_t size = scan_plain_literal(text, at, kind); size != 0) return at + size;
  } else if (scan_plain_number(text.data() + at, text.data() + text.size(), number)) {
    return static_cast<std::size_t>(number.end - text.data());
  }
  TextReader reader(text, &skipped_values(text));
  // Entering the open containers first makes the reader count the value's nesting from where it
  // sits, not from the top level.
  for (int level = 0; level < open; ++level)
    if (!reader.enter_container().ok()) return kNone;
  reader.seek(at);
  return reader.parse_value().ok() ? reader.index() : kNone;
}

double json_number_value(std::string_view number) { return number_value(number).as_double(); }

Result<Snapshot> read_snapshot(std::string_view text, std::string& strings) {
  Snapshot snapshot;
  Status read = read_record_text<kSnapshotTable>(text, kSnapshotDesc, snapshot, strings);
  if (!read.ok()) return std::move(read).error();
  return snapshot;
}

// False means only that this path declined the text or that it holds another kind of request;
// choose is written only on success.
bool read_plain_choose(std::string_view text, RequestScratch& scratch, ChooseRequest& choose) {
  // What the C boundary and the size limit would refuse, the plain reader
  // must not accept here.
  if (text.size() > kRequestLimitBytes || text.find('\0') != std::string_view::npos || !is_valid_utf8(text)) {
    return false;
  }
  Request request;
  if (!read_plain_request(text, scratch, request)) return false;
  const auto* read = std::get_if<ChooseRequest>(&request);
  if (read == nullptr) return false;
  choose = *read;
  return true;
}

OwnedText choose_answer(const Result<Decision>& decision, RecentDoubles& recent) {
  if (!decision.ok()) return error_envelope(decision.error().message);
  JsonWriter out;
  out.literal(kDataOpen);
  write_decision(out, decision.value(), recent);
  out.literal(kOkClose);
  return out.take();
}

std::string snapshot_text(const Snapshot& snapshot) {
  JsonWriter out;
  write_snapshot(out, snapshot);
  return out.take().str();
}

std::string success_envelope(std::string_view data) {
  std::string out;
  out.reserve(data.size() + 20);
  out += kDataOpen;
  out += data;
  out += kOkClose;
  return out;
}

std::string error_envelope_text(std::string_view message) { return error_envelope(message).str(); }

// Anything not recognised as a refusal counts as having reached the engine, success envelopes
// included.
bool reached_engine(std::string_view response) {
  // The boundary's and the size check's answers are whole envelopes of one
  // of their messages; the reader's all begin with its prefix.
  constexpr std::string_view kOpen = "{\"error\":\"";
  constexpr std::string_view kClose = "\",\"ok\":false}";
  if (!response.starts_with(kOpen) || !response.ends_with(kClose)) return true;
  const std::string_view message = response.substr(kOpen.size(), response.size() - kOpen.size() - kClose.size());
  if (message.starts_with(kInvalidRequestPrefix)) return false;
  for (std::string_view refusal :
       {kRequestSizeMessage, kNullHandleMessage, kUnusableHandleMessage, kNullTextMessage, kNotUtf8Message})
    if (message == refusal) return false;
  return true;
}

bool is_commit_request(std::string_view request) {
  thread_local RequestScratch scratch;
  Request read;
  const bool commit = read_request(request, scratch, read).ok() && std::holds_alternative<CommitRequest>(read);
  // The answer is worked out before the reset, since read may hold data from scratch; read is not
  // touched afterwards.
  scratch.reset();
  return commit;
}

}  // namespace bv
