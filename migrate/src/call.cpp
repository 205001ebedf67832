#include "bv_migrate/call.h"

namespace bv::migrate {

std::string call(std::string_view) { return R"({"error":"migrate is not built yet","ok":false})"; }

}  // namespace bv::migrate
