// Cache of freed blocks; see block_cache.h. Sanitizer builds keep nothing,
// so that a use after free is still reported.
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

// One size class: its blocks and their bounds.
struct SPool {
    SEntry entries[kMaxCachedBlocks > kMaxSmallCachedBlocks ? kMaxCachedBlocks : kMaxSmallCachedBlocks];
    int nEntries;
    std::size_t nBytes;
    const int nMaxEntries;
    const std::size_t nMaxBytes;
};

// Plain globals with no destructor: blocks freed during process exit, after
// static destruction has begun, still find a valid cache.
std::mutex g_Mutex;
SPool g_Small{{}, 0, 0, kMaxSmallCachedBlocks, kMaxSmallCachedBytes};
SPool g_Large{{}, 0, 0, kMaxCachedBlocks, kMaxCachedBytes};

SPool& PoolFor(std::size_t a_nBytes) { return a_nBytes < kMinLargeBlockBytes ? g_Small : g_Large; }

} // namespace

void* TakeCachedBlock(std::size_t a_nBytes, std::size_t* a_pCapacity) {
    if (!kEnabled || a_nBytes < kMinCachedBytes)
        return nullptr;
    const std::lock_guard<std::mutex> lock(g_Mutex);
    SPool& pool = PoolFor(a_nBytes);
    int nBest = -1;
    for (int i = 0; i < pool.nEntries; ++i) {
        const std::size_t nCap = pool.entries[i].nCapacity;
        if (nCap >= a_nBytes && nCap / 2 <= a_nBytes && (nBest < 0 || nCap < pool.entries[nBest].nCapacity))
            nBest = i;
    }
    if (nBest < 0)
        return nullptr;
    const SEntry e = pool.entries[nBest];
    pool.entries[nBest] = pool.entries[--pool.nEntries];
    pool.nBytes -= e.nCapacity;
    *a_pCapacity = e.nCapacity;
    return e.pRaw;
}

bool CacheBlock(void* a_pRaw, std::size_t a_nCapacity) {
    if (!kEnabled || a_nCapacity < kMinCachedBytes || a_nCapacity > kMaxCachedBytes)
        return false;
    const std::lock_guard<std::mutex> lock(g_Mutex);
    SPool& pool = PoolFor(a_nCapacity);
    if (pool.nEntries == pool.nMaxEntries || pool.nBytes + a_nCapacity > pool.nMaxBytes)
        return false;
    pool.entries[pool.nEntries++] = SEntry{a_pRaw, a_nCapacity};
    pool.nBytes += a_nCapacity;
    return true;
}

} // namespace nvp
