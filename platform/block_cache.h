// A small cache of large freed blocks for the primitive allocator.
//
// A fresh large block comes from the kernel unmapped, and every page of it
// faults on first touch (microseconds per 4 KiB page). The estimators make and
// drop their vectors on every call, so without reuse a call of 2^16 samples
// spends about as long in page faults as in its arithmetic. Only blocks of at
// least kMinCachedBytes are kept, at most kMaxCachedBlocks of them and
// kMaxCachedBytes in all; nothing else is ever held. The bounds let a repeated
// EstTimePhaseGain of up to 2^20 samples (ten blocks, about 330 MB, between
// calls) find every buffer again; the price is that a host process keeps that
// much memory after its largest call, never more than kMaxCachedBytes.
// Thread-safe. Sanitizer builds keep nothing.
#ifndef NALVOR_PLATFORM_BLOCK_CACHE_H
#define NALVOR_PLATFORM_BLOCK_CACHE_H

#include <cstddef>

namespace nvp {

constexpr std::size_t kMinCachedBytes = std::size_t{256} << 10;
constexpr std::size_t kMaxCachedBytes = std::size_t{384} << 20;
constexpr int kMaxCachedBlocks = 12;

// A cached raw block of at least a_nBytes and at most twice that, removed
// from the cache, with its capacity in *a_pCapacity; null if there is none.
void* TakeCachedBlock(std::size_t a_nBytes, std::size_t* a_pCapacity);

// Keeps a raw block of a_nCapacity bytes for reuse; false when it does not fit
// the cache, and then the caller frees it.
bool CacheBlock(void* a_pRaw, std::size_t a_nCapacity);

} // namespace nvp

#endif
