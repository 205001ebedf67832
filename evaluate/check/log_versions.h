// A version 1 log rewritten line by line in version 2's forms, as a
// version 2 writer would have written the same run: for checks that both
// versions read the same, and for the reader's benchmarks.
#pragma once

#include <string>
#include <string_view>

namespace bv::evaluate::check {

// `library_version` and `build` go into the header's "library"; `keep_responses`
// keeps every call line in version 1's form, as the option to keep full
// responses does.
std::string version_2_log(std::string_view version_1, std::string_view library_version, std::string_view build,
                          bool keep_responses = false);

}  // namespace bv::evaluate::check
