// Runs the same calls on two libraries and stops at the first call whose
// answers differ in any byte: the handle (null or not), the response, or
// the last error (null or not, and its text).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "call.h"
#include "library.h"
#include "stream.h"

namespace bv::differential {

struct Difference {
  std::vector<Call> calls;  // every call up to and including the differing one
  Outcome a;
  Outcome b;
};

// Runs a generated stream; `calls` counts the calls compared. With `trace`,
// every call and its answer is written there.
std::optional<Difference> compare_stream(Library& a, Library& b, Stream& stream, std::uint64_t& calls,
                                         std::FILE* trace = nullptr);
// Runs the calls of a reproducer.
std::optional<Difference> compare_calls(Library& a, Library& b, const std::vector<Call>& calls, std::uint64_t& count);

// The call that differs and both answers, three lines.
std::string difference_report(const Difference& difference, const std::string& name_a, const std::string& name_b);

}  // namespace bv::differential
