#include "response_strings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bv/protocol/envelope.h"

namespace bv::ffi {

std::string error_json(std::string_view message) { return error_envelope(message); }

char* owned_string(std::string_view response) {
  static constexpr std::string_view kNulFallback =
      "{\"ok\":false,\"error\":\"response contains an unescaped NUL\"}";
  if (response.find('\0') != std::string_view::npos) response = kNulFallback;
  auto* copy = static_cast<char*>(std::malloc(response.size() + 1));
  if (copy == nullptr) out_of_memory();
  std::memcpy(copy, response.data(), response.size());
  copy[response.size()] = '\0';
  return copy;
}

void out_of_memory() {
  std::fputs("bv: out of memory\n", stderr);
  std::abort();
}

}  // namespace bv::ffi
