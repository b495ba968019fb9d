// Cache of FFT twiddle tables; see fft_twiddle_cache.h.
#include "fft_twiddle_cache.h"

#include "cache_switch.h"
#include "fft_layout.h"

#include <mutex>
#include <new>

namespace nvp {

namespace {

struct SEntry {
    int nOrder = -1; // -1: free slot
    std::size_t nBytes = 0;
    unsigned long long nLastUse = 0;
    FftTwiddleTable table;
};

// Set once the cache below is destroyed; plain, so it outlives it.
bool g_bCacheGone = false;

struct SCache {
    std::mutex mutex;
    SEntry entries[kMaxCachedTwiddleTables];
    unsigned long long nClock = 0;

    // At exit or when the library is unloaded: frees the tables that no plan
    // holds. A plan built after this gets a table of its own.
    ~SCache() {
        g_bCacheGone = true;
        for (SEntry& e : entries)
            e = SEntry{};
    }
};

// Constant-initialised (std::mutex and the entries have constexpr
// constructors), so it exists before any code of the library runs.
SCache g_Cache;

FftTwiddleTable BuildTable(int a_nOrder) {
    Ipp64fc* pTw = new (std::nothrow) Ipp64fc[FftTwiddleCount(a_nOrder)];
    if (pTw == nullptr)
        return nullptr;
    FillFftTwiddles(a_nOrder, pTw);
    try {
        return FftTwiddleTable(pTw, std::default_delete<const Ipp64fc[]>());
    } catch (const std::bad_alloc&) { // the control block; the deleter has run
        return nullptr;
    }
}

// Under the lock: the cached table of a_nOrder, marked as just used, or null.
FftTwiddleTable Find(SCache& a_Cache, int a_nOrder) {
    for (SEntry& e : a_Cache.entries)
        if (e.nOrder == a_nOrder) {
            e.nLastUse = ++a_Cache.nClock;
            return e.table;
        }
    return nullptr;
}

// Under the lock: keeps a_Table, dropping the least recently used tables
// until the bounds hold.
void Insert(SCache& a_Cache, int a_nOrder, std::size_t a_nBytes, const FftTwiddleTable& a_Table) {
    if (a_nBytes > kMaxCachedTwiddleBytes)
        return;
    for (;;) {
        std::size_t nBytes = a_nBytes;
        SEntry* pFree = nullptr;
        SEntry* pOldest = nullptr;
        for (SEntry& e : a_Cache.entries) {
            if (e.nOrder < 0) {
                pFree = &e;
                continue;
            }
            nBytes += e.nBytes;
            if (pOldest == nullptr || e.nLastUse < pOldest->nLastUse)
                pOldest = &e;
        }
        if (pFree != nullptr && nBytes <= kMaxCachedTwiddleBytes) {
            *pFree = SEntry{a_nOrder, a_nBytes, ++a_Cache.nClock, a_Table};
            return;
        }
        *pOldest = SEntry{}; // its plans keep their reference
    }
}

} // namespace

FftTwiddleTable AcquireFftTwiddles(int a_nOrder) {
    if (g_bCacheGone || !CachesEnabled())
        return BuildTable(a_nOrder);
    SCache& cache = g_Cache;
    {
        const std::lock_guard<std::mutex> lock(cache.mutex);
        if (FftTwiddleTable table = Find(cache, a_nOrder))
            return table;
    }
    // Built outside the lock: a large table takes tens of milliseconds, and
    // other orders need not wait. Two threads that miss the same order both
    // build it; the first to finish keeps its table in the cache.
    FftTwiddleTable table = BuildTable(a_nOrder);
    if (table == nullptr)
        return nullptr;
    const std::lock_guard<std::mutex> lock(cache.mutex);
    if (FftTwiddleTable cached = Find(cache, a_nOrder))
        return cached;
    Insert(cache, a_nOrder, FftTwiddleCount(a_nOrder) * sizeof(Ipp64fc), table);
    return table;
}

void ClearFftTwiddleCache() {
    SCache& cache = g_Cache;
    const std::lock_guard<std::mutex> lock(cache.mutex);
    for (SEntry& e : cache.entries)
        e = SEntry{};
}

} // namespace nvp
