// The message inside an error envelope of the engine, for bv-run's own
// messages on standard error.
#pragma once

#include <string>
#include <string_view>

namespace bv_run {

// The message of an error envelope, escapes resolved, or the whole text of
// any other response.
std::string error_message(std::string_view response);

}  // namespace bv_run
