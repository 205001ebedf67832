// The library's version and the build id of the engine's sources, for the
// tools (bv/tools_api.h). The id comes from the header cmake/build_id.cmake
// writes into the build tree.
#include "bv/tools_api.h"

#include "bv_build_id.h"

namespace bv {

std::string_view library_version() { return BV_LIBRARY_VERSION; }

std::string_view build_id() { return BV_BUILD_ID; }

}  // namespace bv
