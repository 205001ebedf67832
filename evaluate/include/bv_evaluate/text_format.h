// printf-style formatting into a string, for the report's and the checks'
// texts.
#pragma once

#include <cstdio>
#include <string>

namespace bv::evaluate {

template <class... Values>
std::string format(const char* pattern, Values... values) {
  const int size = std::snprintf(nullptr, 0, pattern, values...);
  if (size <= 0) return std::string();
  std::string out(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(out.data(), out.size(), pattern, values...);
  out.pop_back();
  return out;
}

}  // namespace bv::evaluate
