/*
 * Hands out the library version and build id as non-owning views.
 */
#include "bv/tools_api.h"

#include "bv_build_id.h"

namespace bv {

std::string_view library_version() { return BV_LIBRARY_VERSION; }
std::string_view build_id() { return BV_BUILD_ID; }

}  // namespace bv
