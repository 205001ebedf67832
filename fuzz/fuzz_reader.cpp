// The JSON reader alone: untyped values, configuration documents and request
// documents read from arbitrary bytes.
//
// Properties: a value that reads, written back compactly, reads as the same
// value and stays within the nesting limit; a fault carries a position inside
// the text; a text that reads as a configuration or a request also reads as
// JSON; and the compact rewrite of a JSON text gets the same answer from the
// configuration and request readers as the text itself, messages equal apart
// from their positions. A configuration that reads is written and read back
// to an equal one. A request that the plain reader of requests takes, the
// full reader reads to the same values; so it is with a configuration that
// the plain reader of configurations takes. Whatever the engine's reader of
// requests answers (the plain reader first, then the full one), the full
// reader alone answers too, message and place alike, and choose, feedback
// and restore with the same values.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "bv/protocol/documents_writer.h"
#include "bv/protocol/config_reader.h"
#include "bv/engine/config.h"
#include "bv/engine/documents.h"
#include "bv/json/writer.h"
#include "bv/protocol/config_reader.h"
#include "bv/protocol/request.h"
#include "fuzz_checks.h"

namespace {

// The message without its " at line L column C" suffix; checks that the
// suffix, when there is one, names a place inside the text.
std::string without_position(const std::string& message, std::string_view text) {
  const std::size_t at = message.rfind(" at line ");
  if (at == std::string::npos) return message;
  const std::size_t column = message.find(" column ", at);
  if (column == std::string::npos) return message;
  const std::string line_digits = message.substr(at + 9, column - at - 9);
  const std::string column_digits = message.substr(column + 8);
  const auto is_number = [](const std::string& s) {
    return !s.empty() && s.size() < 19 && s.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!is_number(line_digits) || !is_number(column_digits)) return message;
  const std::size_t line = std::stoull(line_digits);
  const std::size_t col = std::stoull(column_digits);
  std::size_t line_feeds = 0;
  for (char c : text) line_feeds += c == '\n';
  BV_CHECK(line >= 1 && line - 1 <= line_feeds, message);
  BV_CHECK(col <= text.size(), message);
  return message.substr(0, at);
}

template <class T>
std::string outcome(const bv::Result<T>& result, std::string_view text) {
  return result.ok() ? std::string("<read>") : without_position(result.error().message, text);
}
std::string outcome(const bv::Status& status, std::string_view text) {
  return status.ok() ? std::string("<read>") : without_position(status.error().message, text);
}

std::string written_config(const bv::Config& config) {
  bv::JsonWriter writer;
  bv::write_config(writer, config);
  return writer.take().str();
}

// Choose, feedback and restore requests with the same values (doubles bit
// for bit, snapshots as written).
bool same_plain_request(const bv::Request& a, const bv::Request& b) {
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<bv::ChooseRequest>(&a)) {
    const auto& y = std::get<bv::ChooseRequest>(b);
    if (x->role != y.role || x->context != y.context || x->baseline != y.baseline) return false;
    if (x->allowed.size() != y.allowed.size()) return false;
    for (std::size_t k = 0; k < x->allowed.size(); ++k) {
      if (x->allowed[k] != y.allowed[k]) return false;
    }
    return true;
  }
  if (const auto* x = std::get_if<bv::RestoreRequest>(&a)) {
    const auto& y = std::get<bv::RestoreRequest>(b);
    bv::JsonWriter first;
    bv::write_snapshot(first, x->snapshot);
    bv::JsonWriter second;
    bv::write_snapshot(second, y.snapshot);
    return first.take().view() == second.take().view();
  }
  const auto* x = std::get_if<bv::FeedbackRequest>(&a);
  const auto* y = std::get_if<bv::FeedbackRequest>(&b);
  return x != nullptr && y != nullptr && x->decision_id == y->decision_id && x->observed == y->observed &&
         std::bit_cast<std::uint64_t>(x->reward) == std::bit_cast<std::uint64_t>(y->reward);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  bv::Result<bv::Value> value = bv::read_json_value(text);
  bv::Result<bv::Config> config = bv::read_config_text(text);
  bv::RequestScratch scratch;
  bv::Request read;
  const bv::Status request = bv::read_request(text, scratch, read);

  bv::RequestScratch alone_scratch;
  bv::Request alone_read;
  const bv::Status alone = bv::read_full_request(text, alone_scratch, alone_read);
  BV_CHECK(request.ok() == alone.ok(), text);
  if (request.ok()) {
    BV_CHECK(alone_read.index() == read.index(), text);
    const bool has_values = std::holds_alternative<bv::ChooseRequest>(read) ||
                            std::holds_alternative<bv::FeedbackRequest>(read) ||
                            std::holds_alternative<bv::RestoreRequest>(read);
    BV_CHECK(!has_values || same_plain_request(read, alone_read), text);
  } else {
    BV_CHECK(request.error().message == alone.error().message, text);
  }

  bv::RequestScratch plain_scratch;
  bv::Request plain;
  if (bv::read_plain_request(text, plain_scratch, plain)) {
    bv::RequestScratch full_scratch;
    bv::Request full;
    BV_CHECK(bv::read_full_request(text, full_scratch, full).ok(), text);
    BV_CHECK(same_plain_request(plain, full), text);
  }

  bv::Config plain_config;
  if (bv::read_plain_config(text, plain_config)) {
    bv::Result<bv::Config> full = bv::read_full_config_text(text);
    BV_CHECK(full.ok(), text);
    BV_CHECK(written_config(plain_config) == written_config(full.value()), text);
  }

  const std::string config_outcome = outcome(config, text);
  const std::string request_outcome = outcome(request, text);
  if (!value.ok()) {
    BV_CHECK(!value.error().message.empty(), text);
    BV_CHECK(!config.ok() && !request.ok(), text);
    return 0;
  }

  BV_CHECK(bv::fuzz::depth_of(value.value()) <= bv::TextReader::kMaxDepth, text);
  const std::string compact = bv::json_text(value.value());
  bv::Result<bv::Value> again = bv::read_json_value(compact);
  BV_CHECK(again.ok(), compact);
  BV_CHECK(bv::json_text(again.value()) == compact, compact);

  BV_CHECK(outcome(bv::read_config_text(compact), compact) == config_outcome, compact + " | " + config_outcome);
  bv::RequestScratch compact_scratch;
  bv::Request compact_read;
  BV_CHECK(outcome(bv::read_request(compact, compact_scratch, compact_read), compact) == request_outcome,
           compact + " | " + request_outcome);

  if (config.ok()) {
    const std::string first = written_config(config.value());
    bv::Result<bv::Config> reread = bv::read_config_text(first);
    BV_CHECK(reread.ok(), first);
    BV_CHECK(bv::same_config(config.value(), reread.value()), first);
    BV_CHECK(written_config(reread.value()) == first, first);
  }
  if (request.ok()) {
    const bv::Value::Kind kind = value.value().kind;
    BV_CHECK(kind == bv::Value::Kind::object || kind == bv::Value::Kind::array, text);
  }
  return 0;
}
