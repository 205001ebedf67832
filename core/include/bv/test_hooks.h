// A way for tests to make a request fail with an internal fault. Only
// present in test builds; the shipped library has no such hook.
#pragma once

#ifdef BV_TEST_HOOKS
#include <string_view>

namespace bv::test_hooks {
// Called with the request text before it is dispatched, when set.
extern void (*before_dispatch)(std::string_view request);
}  // namespace bv::test_hooks
#endif
