// The messages of requests that never reach an engine's operations, written
// once: the boundary and the request reader answer with them, and whoever
// tells such an answer from an engine's own (the decision-log writer) reads
// them from here.
#pragma once

#include <string_view>

#include "bv/engine/limits.h"

namespace bv {

// Refusals at the C boundary, before the engine sees the request.
inline constexpr std::string_view kNullHandleMessage = "engine handle is null";
inline constexpr std::string_view kUnusableHandleMessage =
    "engine is unusable after an internal panic; create a new engine";
inline constexpr std::string_view kNullTextMessage = "JSON pointer is null";
inline constexpr std::string_view kNotUtf8Message = "JSON must be valid UTF-8";
// The request reader's refusals all begin so.
inline constexpr std::string_view kInvalidRequestPrefix = "invalid request: ";
// bv_engine_new's refusals of a configuration text it could not read begin so.
inline constexpr std::string_view kInvalidConfigPrefix = "invalid config JSON: ";
// A fault stopped during a request: that request did reach the engine.
inline constexpr std::string_view kPanickedMessage = "engine request panicked; create a new engine";

}  // namespace bv
