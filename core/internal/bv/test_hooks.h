// Ways for tests to make a call fail with an internal fault. Only present in
// test builds; the shipped library has no such hooks.
#pragma once

#ifdef BV_TEST_HOOKS
#include <string_view>

namespace bv::test_hooks {
// Called with the request text before it is dispatched, when set.
extern void (*before_dispatch)(std::string_view request);
// Called with the configuration text before it is read, when set.
extern void (*before_create)(std::string_view config);
}  // namespace bv::test_hooks
#endif
