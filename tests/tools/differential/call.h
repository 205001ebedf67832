// One call of the C interface as both libraries receive it, and what one
// library answered.
#pragma once

#include <cstddef>
#include <string>

namespace bv::differential {

struct Call {
  enum class Kind { create, request, release };
  Kind kind = Kind::request;
  // The engine slot the call works on; for a request, an empty slot (or -1)
  // passes a null handle.
  int slot = 0;
  // Passes a null text pointer instead of `text`.
  bool null_text = false;
  // The text; the library reads it up to its first NUL byte.
  std::string text;
};

inline constexpr int kSlots = 4;
inline constexpr int kNullHandle = -1;

struct Outcome {
  bool handle = false;     // create: a handle came back
  std::string response;    // request: the response text
  bool has_error = false;  // bv_last_error() was not null
  std::string error;       // its text

  bool operator==(const Outcome&) const = default;
};

}  // namespace bv::differential
