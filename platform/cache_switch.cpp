// The cache switch; see cache_switch.h.
#include "cache_switch.h"

#include <cstdlib>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NALVOR_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NALVOR_ASAN 1
#endif

namespace nvp {

namespace {

bool ReadSwitch() {
#if defined(NALVOR_NO_CACHES)
    return false;
#else
    const char* pValue = std::getenv("NALVOR_CACHES");
    if (pValue == nullptr)
        return true;
    return std::strcmp(pValue, "0") != 0 && std::strcmp(pValue, "off") != 0 && std::strcmp(pValue, "OFF") != 0;
#endif
}

} // namespace

bool CachesEnabled() {
    // A function-local static: read once, and safely when the first calls
    // come from several threads at the same time.
    static const bool s_bEnabled = ReadSwitch();
    return s_bEnabled;
}

bool BlockCacheEnabled() {
#if defined(NALVOR_ASAN)
    return false;
#else
    return CachesEnabled();
#endif
}

} // namespace nvp
