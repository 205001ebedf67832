// Compact JSON output. Callers write object keys in ascending byte order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bv {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out), start_(out.size()) {}

  // Room for about `bytes` more output, so that a large document grows once.
  void reserve(std::size_t bytes) { out_.reserve(out_.size() + bytes); }

  void begin_object() { separate(); out_.push_back('{'); }
  void end_object() { out_.push_back('}'); }
  void begin_array() { separate(); out_.push_back('['); }
  void end_array() { out_.push_back(']'); }
  // A document's field name; written as it is, so it must need no escape.
  void key(std::string_view name);
  void string(std::string_view text);
  void boolean(bool value);
  void uint(std::uint64_t value);
  void real(double value);

 private:
  // A comma goes before every value or key that does not open its container
  // or follow a key.
  void separate() {
    if (out_.size() > start_) {
      char last = out_.back();
      if (last != '{' && last != '[' && last != ':') out_.push_back(',');
    }
  }

  std::string& out_;
  std::size_t start_;
};

// Appends text as a JSON string: quotes, the two-character escapes, \u00xx
// for other control characters, everything else unchanged.
void append_json_string(std::string& out, std::string_view text);
// The same escapes without the surrounding quotes.
void append_json_string_content(std::string& out, std::string_view text);

// Appends a finite double by the double rule: shortest round-trip digits,
// positional for decimal exponents -5..15, otherwise d.ddde(+|-)X.
void append_double(std::string& out, double value);
std::string format_double(double value);

}  // namespace bv
