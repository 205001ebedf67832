// Helpers shared by the stress tests, all through the C interface.
#pragma once

#include <string>
#include <string_view>

#include "bv.h"
#include "../interface_support.h"

namespace bv::stress {

// One role of two actions and one of one, two contexts, learning parameters
// away from their bounds; the seed makes engines of different threads differ.
inline std::string two_role_config(unsigned seed) {
  return R"({"seed":)" + std::to_string(seed) +
         R"(,"roles":[{"id":"r1","actions":["x","y"]},{"id":"r2","actions":["z"]}],"contexts":["c1","c2"],)"
         R"("learning_rate":0.3,"exploration":0.1,"temperature":0.5,"decay":0.05,"max_update":0.5})";
}

using interface_support::last_error;
using interface_support::request;

// The message as a JSON string, with the escapes the engine writes.
inline std::string json_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

inline std::string error_envelope(std::string_view message) {
  return "{\"error\":" + json_string(message) + ",\"ok\":false}";
}

// The "data" member of a success envelope; empty for anything else.
inline std::string data_of(const std::string& response) {
  constexpr std::string_view kHead = "{\"data\":";
  constexpr std::string_view kTail = ",\"ok\":true}";
  if (response.size() < kHead.size() + kTail.size() || response.compare(0, kHead.size(), kHead) != 0 ||
      response.compare(response.size() - kTail.size(), kTail.size(), kTail) != 0) {
    return {};
  }
  return response.substr(kHead.size(), response.size() - kHead.size() - kTail.size());
}

// Owns one engine handle.
class Handle {
 public:
  explicit Handle(const std::string& config) : engine_(bv_engine_new(config.c_str())) {}
  ~Handle() { bv_engine_free(engine_); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  BvEngine* get() const { return engine_; }
  std::string request(const std::string& text) const { return stress::request(engine_, text); }

 private:
  BvEngine* engine_;
};

}  // namespace bv::stress
