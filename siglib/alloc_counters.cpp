#include "alloc_counters.h"

namespace VexSigLib {

std::atomic<std::int32_t> g_nBytesInUse{0};
std::atomic<std::int32_t> g_nPeakBytes{0};

void CountAllocation(std::int32_t a_nBytes) {
    const std::int32_t nNow = g_nBytesInUse.fetch_add(a_nBytes) + a_nBytes;
    std::int32_t nPeak = g_nPeakBytes.load();
    // Another thread may raise the peak meanwhile; retry until ours is not higher.
    while (nNow > nPeak && !g_nPeakBytes.compare_exchange_weak(nPeak, nNow)) {
    }
}

void CountRelease(std::int32_t a_nBytes) { g_nBytesInUse.fetch_sub(a_nBytes); }

} // namespace VexSigLib
