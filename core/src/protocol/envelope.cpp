#include "bv/protocol/envelope.h"

namespace bv {

OwnedText error_envelope(std::string_view message) { return error_envelope({}, message); }

OwnedText error_envelope(std::string_view prefix, std::string_view message) {
  JsonWriter out;
  out.reserve(24 + prefix.size() + message.size());
  out.literal("{\"error\":\"");
  out.raw(prefix);  // the engine's own words, which need no escape
  out.string_content(message);
  out.literal("\",\"ok\":false}");
  return out.take();
}

}  // namespace bv
