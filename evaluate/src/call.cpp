#include "bv_evaluate/call.h"

namespace bv::evaluate {

std::string call(std::string_view) { return R"({"error":"evaluate is not built yet","ok":false})"; }

}  // namespace bv::evaluate
