// Calls written to a file one per line, and read back, so that a difference
// can be replayed without the generator:
//
//   create SLOT "TEXT"     request SLOT "TEXT"     release SLOT
//
// TEXT is escaped (\\, \", \n, \r, \t, \xHH for every other byte outside
// printable ASCII, NUL included); `null` in its place passes a null pointer.
// A request on slot -1 passes a null handle. Lines starting with # are notes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call.h"

namespace bv::differential {

std::string escaped(std::string_view bytes);
std::string describe(const Call& call);

std::string reproducer_text(const std::vector<std::string>& notes, const std::vector<Call>& calls);
// The calls of a reproducer file, or nothing (with the reason in `why`).
std::optional<std::vector<Call>> read_reproducer(const std::string& path, std::string& why);

}  // namespace bv::differential
