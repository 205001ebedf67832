/*
 * Turns a host pointer into a view, or a fixed message when it is null or not UTF-8. The view
 * borrows the host's buffer and must not outlive it.
 */
#include "input_string.h"

#include <cstring>

#include "bv/messages.h"

namespace bv::ffi {

const char* input_fault(const char* pointer, std::string_view& text) {
  if (pointer == nullptr) return kNullTextMessage.data();
  text = std::string_view(pointer, std::strlen(pointer));
  if (!is_valid_utf8(text)) return kNotUtf8Message.data();
  return nullptr;
}

Result<std::string_view> input_string(const char* pointer) {
  std::string_view text;
  if (const char* fault = input_fault(pointer, text)) return Error{fault};
  return text;
}

}  // namespace bv::ffi
