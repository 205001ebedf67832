/*
 * Wraps a message in a JSON error object, escaped through append_json_string().
 */
#include "bv/envelope.h"

#include "bv/json_writer.h"

namespace bv {

std::string error_envelope(std::string_view message) {
  std::string out = "{\"error\":";
  append_json_string(out, message);
  out += ",\"ok\":false}";
  return out;
}

}  // namespace bv
