// Calls through the C interface that several tests make: the thread's last
// error as text, and one request whose response is copied and released.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "bv.h"

namespace bv::interface_support {

// The last error as text, "<none>" when there is none.
inline std::string last_error() {
  const char* text = bv_last_error();
  return text == nullptr ? "<none>" : text;
}

// Sends one request and returns the response, releasing the string.
inline std::string request(BvEngine* engine, const char* text) {
  char* response = bv_engine_request(engine, text);
  EXPECT_NE(response, nullptr);
  std::string copy = response == nullptr ? "<null response>" : response;
  bv_string_free(response);
  return copy;
}
inline std::string request(BvEngine* engine, const std::string& text) { return request(engine, text.c_str()); }

}  // namespace bv::interface_support
