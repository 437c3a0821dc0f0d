#pragma once
// Some real cores keep allocations they never free (nestopia, from its game load). While
// one of these lives, the leak checker passes over what this thread allocates.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace velmoria::test_support {

struct [[maybe_unused]] CoreLeaksIgnored {
#if defined(__SANITIZE_ADDRESS__)
    CoreLeaksIgnored() { __lsan_disable(); }
    ~CoreLeaksIgnored() { __lsan_enable(); }
#else
    CoreLeaksIgnored() = default;
#endif
    CoreLeaksIgnored(const CoreLeaksIgnored&) = delete;
    CoreLeaksIgnored& operator=(const CoreLeaksIgnored&) = delete;
};

}  // namespace velmoria::test_support
