#include "bv/protocol/envelope.h"

#include "bv/json/writer.h"

namespace bv {

std::string error_envelope(std::string_view message) { return error_envelope({}, message); }

std::string error_envelope(std::string_view prefix, std::string_view message) {
  std::string out;
  out.reserve(24 + prefix.size() + message.size());
  out = "{\"error\":\"";
  append_json_string_content(out, prefix);
  append_json_string_content(out, message);
  out += "\",\"ok\":false}";
  return out;
}

}  // namespace bv
