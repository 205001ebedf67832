// An engine of the shared library, owned, and its responses as strings.
#pragma once

#include <bv.h>

#include <cstring>
#include <string>
#include <string_view>

namespace bv::evaluate {

class EngineHandle {
 public:
  explicit EngineHandle(const std::string& config) : engine_(bv_engine_new(config.c_str())) {}
  EngineHandle(const EngineHandle&) = delete;
  EngineHandle& operator=(const EngineHandle&) = delete;
  ~EngineHandle() {
    bv_string_free(response_);
    bv_engine_free(engine_);
  }

  bool ok() const { return engine_ != nullptr; }
  static std::string last_error() {
    const char* text = bv_last_error();
    return text == nullptr ? std::string() : std::string(text);
  }

  // The response to a NUL-terminated request, borrowed until the next call.
  std::string_view request(const char* text) {
    bv_string_free(response_);
    response_ = bv_engine_request(engine_, text);
    return response_ == nullptr ? std::string_view() : std::string_view(response_);
  }
  // Whether the request succeeds; its response is then left unread, however
  // long (a commit answers the whole inspection).
  bool succeeds(const char* text) {
    bv_string_free(response_);
    response_ = bv_engine_request(engine_, text);
    return response_ != nullptr && std::strncmp(response_, R"({"data":)", 8) == 0;
  }
  // The last response, in full.
  std::string_view last_response() const {
    return response_ == nullptr ? std::string_view() : std::string_view(response_);
  }
  void release() {
    bv_string_free(response_);
    response_ = nullptr;
  }

 private:
  BvEngine* engine_;
  char* response_ = nullptr;
};

}  // namespace bv::evaluate
