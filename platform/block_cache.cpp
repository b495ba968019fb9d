// Cache of freed blocks; see block_cache.h.
#include "block_cache.h"

#include "cache_switch.h"

#include <cstdlib>
#include <mutex>

namespace nvp {

namespace {

struct SEntry {
    void* pRaw;
    std::size_t nCapacity;
    unsigned long long nStamp; // when it was cached: the oldest goes first
};

constexpr int kMaxPoolEntries = kMaxCachedBlocks > kMaxSmallCachedBlocks ? kMaxCachedBlocks : kMaxSmallCachedBlocks;

// One size class: its blocks and their bounds.
struct SPool {
    SEntry entries[kMaxPoolEntries];
    int nEntries;
    std::size_t nBytes;
    const int nMaxEntries;
    const std::size_t nMaxBytes;
};

// Plain globals with no destructor: blocks freed during process exit, after
// static destruction has begun, still find a valid cache.
std::mutex g_Mutex;
unsigned long long g_nClock = 0;
SPool g_Small{{}, 0, 0, kMaxSmallCachedBlocks, kMaxSmallCachedBytes};
SPool g_Large{{}, 0, 0, kMaxCachedBlocks, kMaxCachedBytes};

SPool& PoolFor(std::size_t a_nBytes) { return a_nBytes < kMinLargeBlockBytes ? g_Small : g_Large; }

void RemoveEntry(SPool& a_Pool, int a_nIndex) {
    a_Pool.nBytes -= a_Pool.entries[a_nIndex].nCapacity;
    a_Pool.entries[a_nIndex] = a_Pool.entries[--a_Pool.nEntries];
}

// Under the lock: moves the oldest blocks out of a_Pool into a_pVictims until
// a block of a_nCapacity fits its bounds; returns how many were moved.
int MakeRoom(SPool& a_Pool, std::size_t a_nCapacity, void** a_pVictims) {
    int nVictims = 0;
    while (a_Pool.nEntries > 0 &&
           (a_Pool.nEntries == a_Pool.nMaxEntries || a_Pool.nBytes + a_nCapacity > a_Pool.nMaxBytes)) {
        int nOldest = 0;
        for (int i = 1; i < a_Pool.nEntries; ++i)
            if (a_Pool.entries[i].nStamp < a_Pool.entries[nOldest].nStamp)
                nOldest = i;
        a_pVictims[nVictims++] = a_Pool.entries[nOldest].pRaw;
        RemoveEntry(a_Pool, nOldest);
    }
    return nVictims;
}

} // namespace

void* TakeCachedBlock(std::size_t a_nBytes, std::size_t* a_pCapacity) {
    if (a_nBytes < kMinCachedBytes || !BlockCacheEnabled())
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
    RemoveEntry(pool, nBest);
    *a_pCapacity = e.nCapacity;
    return e.pRaw;
}

bool CacheBlock(void* a_pRaw, std::size_t a_nCapacity) {
    if (!BlockCacheEnabled() || a_nCapacity < kMinCachedBytes || a_nCapacity > kMaxCachedBytes)
        return false;
    SPool& pool = PoolFor(a_nCapacity);
    if (a_nCapacity > pool.nMaxBytes)
        return false;
    // The newest block is the likeliest to be asked for again (the next call
    // of the same size): the oldest make way for it, so that blocks of sizes
    // no longer in use do not hold the cache for ever.
    void* pVictims[kMaxPoolEntries];
    int nVictims = 0;
    {
        const std::lock_guard<std::mutex> lock(g_Mutex);
        nVictims = MakeRoom(pool, a_nCapacity, pVictims);
        pool.entries[pool.nEntries++] = SEntry{a_pRaw, a_nCapacity, ++g_nClock};
        pool.nBytes += a_nCapacity;
    }
    for (int i = 0; i < nVictims; ++i) // outside the lock: returning pages to the kernel takes a while
        std::free(pVictims[i]);
    return true;
}

} // namespace nvp
