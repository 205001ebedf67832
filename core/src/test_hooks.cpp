/*
 * Defines two callback pointers, null until set, when BV_TEST_HOOKS is defined.
 */
#include "bv/test_hooks.h"

#ifdef BV_TEST_HOOKS
namespace bv::test_hooks {
void (*before_dispatch)(std::string_view request) = nullptr;
void (*before_create)(std::string_view config) = nullptr;
}  // namespace bv::test_hooks
#endif
