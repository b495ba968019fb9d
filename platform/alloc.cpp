// Aligned storage for the whole library. Blocks are aligned to 64 bytes (a
// cache line, and enough for any vector unit) by over-allocating from the C
// heap and keeping the original pointer and the size just below the aligned
// block. Large freed blocks are reused (block_cache.h).
#include "alloc_fault.h"
#include "block_cache.h"
#include "primitives.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kAlign = 64;

// Stored just below every aligned block.
struct SHeader {
    void* pRaw;
    std::size_t nCapacity; // bytes of the raw block
};

std::atomic<long long> g_nRequests{0};
std::atomic<long long> g_nFailAt{0}; // request number that must fail; 0 = none
std::atomic<bool> g_bDelivered{false};

bool ShouldFail(long long a_nRequest) {
    long long nFailAt = g_nFailAt.load(std::memory_order_relaxed);
    if (nFailAt <= 0 || nFailAt != a_nRequest)
        return false;
    if (!g_nFailAt.compare_exchange_strong(nFailAt, 0))
        return false;
    g_bDelivered.store(true);
    return true;
}

} // namespace

namespace nvp {

void SetAllocFailure(int a_nNth) {
    g_bDelivered.store(false);
    g_nFailAt.store(a_nNth > 0 ? g_nRequests.load() + a_nNth : 0);
}

long long AllocRequestCount() { return g_nRequests.load(); }

bool AllocFailureDelivered() { return g_bDelivered.load(); }

} // namespace nvp

std::uint8_t* ippsMalloc_8u(int a_nBytes) {
    const long long nRequest = g_nRequests.fetch_add(1) + 1;
    if (a_nBytes <= 0 || ShouldFail(nRequest))
        return nullptr;
    const std::size_t nTotal = static_cast<std::size_t>(a_nBytes) + kAlign + sizeof(SHeader);
    std::size_t nCapacity = nTotal;
    void* pRaw = nvp::TakeCachedBlock(nTotal, &nCapacity);
    if (pRaw == nullptr)
        pRaw = std::malloc(nTotal);
    if (pRaw == nullptr)
        return nullptr;
    std::uintptr_t nAddr = reinterpret_cast<std::uintptr_t>(pRaw) + sizeof(SHeader);
    nAddr = (nAddr + kAlign - 1) & ~static_cast<std::uintptr_t>(kAlign - 1);
    void* pAligned = reinterpret_cast<void*>(nAddr);
    const SHeader header{pRaw, nCapacity};
    std::memcpy(static_cast<char*>(pAligned) - sizeof(SHeader), &header, sizeof(SHeader));
    return static_cast<std::uint8_t*>(pAligned);
}

void ippsFree(void* a_p) {
    if (a_p == nullptr)
        return;
    SHeader header;
    std::memcpy(&header, static_cast<char*>(a_p) - sizeof(SHeader), sizeof(SHeader));
    if (!nvp::CacheBlock(header.pRaw, header.nCapacity))
        std::free(header.pRaw);
}
