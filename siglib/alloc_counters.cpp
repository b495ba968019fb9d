#include "alloc_counters.h"

#include <limits>

namespace VexSigLib {

std::atomic<std::int32_t> g_nBytesInUse{0};
std::atomic<std::int32_t> g_nPeakBytes{0};

bool CountAllocation(std::int32_t a_nBytes) {
    // Reserve the bytes only if the total stays within the counter's range;
    // another thread may change the total meanwhile, so retry until our view
    // was current.
    std::int32_t nOld = g_nBytesInUse.load();
    std::int32_t nNow = 0;
    do {
        if (a_nBytes > std::numeric_limits<std::int32_t>::max() - nOld)
            return false;
        nNow = nOld + a_nBytes;
    } while (!g_nBytesInUse.compare_exchange_weak(nOld, nNow));
    std::int32_t nPeak = g_nPeakBytes.load();
    // Another thread may raise the peak meanwhile; retry until ours is not higher.
    while (nNow > nPeak && !g_nPeakBytes.compare_exchange_weak(nPeak, nNow)) {
    }
    return true;
}

void CountRelease(std::int32_t a_nBytes) { g_nBytesInUse.fetch_sub(a_nBytes); }

} // namespace VexSigLib
