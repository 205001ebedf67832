// The decision log of an engine as GET .../log answers it: the stored
// requests after a sequence number, each line written by the toolkit's log
// line code with its "seq", and the header of every run they lie in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bv/error.h"
#include "store.h"

namespace bv::serve {

// One answer holds at most this many requests, so that it stays small; the
// client asks again after the last "seq" it got.
inline constexpr std::uint64_t kMaxLogLines = 10000;

Result<std::string> log_text(Store& store, std::string_view engine, std::uint64_t after);

// A log line with its sequence number as its first member.
void append_numbered(std::string& out, std::uint64_t seq, std::string_view line);

}  // namespace bv::serve
