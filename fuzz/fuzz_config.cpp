// Configuration text straight into bv_engine_new.
//
// Properties: a handle comes back exactly when the last error is empty; text
// that is not UTF-8 (up to its first NUL) fails with the UTF-8 message, and
// text that is not JSON with a positioned reader message; an engine that is
// created inspects and snapshots cleanly, and the configuration inside its
// snapshot, written back as text, creates an engine with the same snapshot.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "bv.h"
#include "fuzz_checks.h"

namespace {

using bv::fuzz::read_envelope;

std::string request(BvEngine* engine, const char* text) {
  char* response = bv_engine_request(engine, text);
  BV_CHECK(response != nullptr, text);
  std::string copy = response;
  bv_string_free(response);
  BV_CHECK(bv_last_error() == nullptr, copy);
  return copy;
}

bool ends_with_position(std::string_view message) {
  const std::size_t at = message.rfind(" at line ");
  if (at == std::string_view::npos) return false;
  std::string_view rest = message.substr(at + 9);
  const std::size_t column = rest.find(" column ");
  if (column == 0 || column == std::string_view::npos) return false;
  auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return digits(rest.substr(0, column)) && digits(rest.substr(column + 8));
}

// The snapshot of a new engine, after checking the engine's inspection.
std::string inspect_and_snapshot(BvEngine* engine) {
  const std::string inspect = request(engine, "{\"op\":\"inspect\"}");
  bv::fuzz::Envelope inspection = read_envelope(inspect);
  BV_CHECK(inspection.ok, inspect);
  bv::fuzz::check_inspection(inspection.data(), inspect);
  BV_CHECK(inspection.data().items[1].unsigned_integer == 0, inspect);

  const std::string snapshot = request(engine, "{\"op\":\"snapshot\"}");
  bv::fuzz::Envelope envelope = read_envelope(snapshot);
  BV_CHECK(envelope.ok && bv::fuzz::has_keys(envelope.data(), bv::fuzz::kSnapshotKeys), snapshot);
  return envelope.data_text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string_view text = bv::fuzz::up_to_nul(bytes);

  BvEngine* engine = bv_engine_new(bytes.c_str());
  const char* last = bv_last_error();
  if (!bv::fuzz::valid_utf8(text)) {
    BV_CHECK(engine == nullptr && last != nullptr && std::strcmp(last, "JSON must be valid UTF-8") == 0,
             text);
    return 0;
  }
  if (engine == nullptr) {
    BV_CHECK(last != nullptr && *last != '\0', text);
    const std::string_view message = last;
    BV_CHECK(message != "JSON must be valid UTF-8" && message != "engine construction panicked", message);
    constexpr std::string_view kPrefix = "invalid config JSON: ";
    const bool reader_fault = message.substr(0, kPrefix.size()) == kPrefix;
    // Reader faults carry a position; validation messages do not.
    BV_CHECK(reader_fault == ends_with_position(message), message);
    // Text that is not one JSON document never gets past the reader.
    if (!bv::read_json_value(text).ok()) BV_CHECK(reader_fault, message);
    return 0;
  }
  BV_CHECK(last == nullptr, last);
  BV_CHECK(bv::read_json_value(text).ok(), text);

  const std::string snapshot = inspect_and_snapshot(engine);
  bv_engine_free(engine);
  BV_CHECK(bv_last_error() == nullptr, snapshot);

  // The configuration as the snapshot writes it reads back as the same configuration.
  bv::Result<bv::Value> parsed = bv::read_json_value(snapshot);
  BV_CHECK(parsed.ok(), snapshot);
  const bv::Value* config = bv::fuzz::member(parsed.value(), "config");
  BV_CHECK(config != nullptr, snapshot);
  const std::string config_text = bv::json_text(*config);
  BvEngine* again = bv_engine_new(config_text.c_str());
  BV_CHECK(again != nullptr, config_text);
  BV_CHECK(inspect_and_snapshot(again) == snapshot, config_text);
  bv_engine_free(again);
  return 0;
}
