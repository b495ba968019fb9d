// Cache of large freed blocks; see block_cache.h. Sanitizer builds keep
// nothing, so that a use after free is still reported.
#include "block_cache.h"

#include <mutex>

namespace nvp {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kEnabled = false;
#else
constexpr bool kEnabled = true;
#endif

struct SEntry {
    void* pRaw;
    std::size_t nCapacity;
};

// Plain globals with no destructor: blocks freed during process exit, after
// static destruction has begun, still find a valid cache.
std::mutex g_Mutex;
SEntry g_Entries[kMaxCachedBlocks];
int g_nEntries = 0;
std::size_t g_nCachedBytes = 0;

} // namespace

void* TakeCachedBlock(std::size_t a_nBytes, std::size_t* a_pCapacity) {
    if (!kEnabled || a_nBytes < kMinCachedBytes)
        return nullptr;
    const std::lock_guard<std::mutex> lock(g_Mutex);
    int nBest = -1;
    for (int i = 0; i < g_nEntries; ++i) {
        const std::size_t nCap = g_Entries[i].nCapacity;
        if (nCap >= a_nBytes && nCap / 2 <= a_nBytes && (nBest < 0 || nCap < g_Entries[nBest].nCapacity))
            nBest = i;
    }
    if (nBest < 0)
        return nullptr;
    const SEntry e = g_Entries[nBest];
    g_Entries[nBest] = g_Entries[--g_nEntries];
    g_nCachedBytes -= e.nCapacity;
    *a_pCapacity = e.nCapacity;
    return e.pRaw;
}

bool CacheBlock(void* a_pRaw, std::size_t a_nCapacity) {
    if (!kEnabled || a_nCapacity < kMinCachedBytes || a_nCapacity > kMaxCachedBytes)
        return false;
    const std::lock_guard<std::mutex> lock(g_Mutex);
    if (g_nEntries == kMaxCachedBlocks || g_nCachedBytes + a_nCapacity > kMaxCachedBytes)
        return false;
    g_Entries[g_nEntries++] = SEntry{a_pRaw, a_nCapacity};
    g_nCachedBytes += a_nCapacity;
    return true;
}

} // namespace nvp
