// The evaluate tool's entry for libbv_tools: a JSON request text in, a response
// envelope out ({"data":...,"ok":true} or {"error":"...","ok":false}).
#pragma once

#include <string>
#include <string_view>

namespace bv::evaluate {

std::string call(std::string_view request);

}  // namespace bv::evaluate
