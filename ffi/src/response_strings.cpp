/*
 * Builds error envelopes, passes response blocks to the host uncopied unless a NUL byte would cut
 * the C string short, and ends the process when memory runs out.
 */
#include "response_strings.h"

#include <cstdio>
#include <cstdlib>

#include "bv/protocol/envelope.h"

namespace bv::ffi {

OwnedText error_json(std::string_view message) { return error_envelope(message); }

char* owned_string(OwnedText response) {
  static constexpr std::string_view kNulFallback =
      "{\"ok\":false,\"error\":\"response contains an unescaped NUL\"}";
  if (response.view().find('\0') != std::string_view::npos) return owned_copy(kNulFallback).release();
  return response.release();
}

void out_of_memory() {
  std::fputs("bv: out of memory\n", stderr);
  std::abort();
}

}  // namespace bv::ffi
