/*
 * Owns one engine pointer of the C library and turns its C strings into Results. Texts are checked
 * for NUL bytes and copied into terminated strings before each call. An answer is copied and given
 * back to the library, then either stripped of its success envelope or read for its error message.
 */
#include "engine_handle.h"

#include <bv.h>

#include <stdexcept>
#include <utility>

#include "bv/json/value.h"

namespace bv::migrate {
namespace {

constexpr std::string_view kSuccessPrefix = R"({"data":)";
constexpr std::string_view kSuccessSuffix = R"(,"ok":true})";

// A C string holds no NUL byte: a text with one would be cut short there.
Status no_nul(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return Error{"the text holds a NUL byte"};
  return {};
}

// The message of an error envelope.
std::string error_message(std::string_view response) {
  Result<Value> envelope = read_json_value(response);
  if (envelope.ok() && envelope.value().kind == Value::Kind::object) {
    const Value& value = envelope.value();
    for (std::size_t i = 0; i < value.keys.size(); ++i)
      if (value.keys[i] == "error" && value.items[i].kind == Value::Kind::string) return value.items[i].text;
  }
  // Neither a success nor an error envelope breaks the library's contract, so it is thrown and not
  // returned as a refusal.
  throw std::logic_error("the engine answered with an unreadable response: " + std::string(response));
}

}  // namespace

Result<EngineHandle> EngineHandle::create(std::string_view config) {
  BV_TRY(no_nul(config));
  const std::string text(config);
  BvEngine* engine = bv_engine_new(text.c_str());
  if (engine == nullptr) {
    const char* message = bv_last_error();
    return Error{message != nullptr ? message : "the engine was not created"};
  }
  return EngineHandle(engine);
}

// The source is left holding null, so only one handle frees the engine.
EngineHandle::EngineHandle(EngineHandle&& other) noexcept : engine_(std::exchange(other.engine_, nullptr)) {}

EngineHandle& EngineHandle::operator=(EngineHandle&& other) noexcept {
  // The engine held here before passes to `other`, whose destructor frees it.
  std::swap(engine_, other.engine_);
  return *this;
}

EngineHandle::~EngineHandle() { bv_engine_free(engine_); }

Result<std::string> EngineHandle::request(std::string_view text) const {
  BV_TRY(no_nul(text));
  const std::string request(text);
  char* answer = bv_engine_request(engine_, request.c_str());
  // The copy must come before bv_string_free, which ends the life of `answer`.
  const std::string response(answer);
  bv_string_free(answer);
  // `{"data":{"a":1},"ok":true}` gives `{"a":1}`: 26 bytes less 8 in front and 11 behind.
  if (response.starts_with(kSuccessPrefix) && response.ends_with(kSuccessSuffix))
    return response.substr(kSuccessPrefix.size(), response.size() - kSuccessPrefix.size() - kSuccessSuffix.size());
  return Error{error_message(response)};
}

}  // namespace bv::migrate
