// A small cache of freed blocks for the primitive allocator.
//
// A fresh large block comes from the kernel unmapped, and every page of it
// faults on first touch (microseconds per 4 KiB page). The estimators make and
// drop their vectors on every call, so without reuse a call of 2^16 samples
// spends about as long in page faults as in its arithmetic. Smaller blocks
// suffer too: when a call frees them all, the C heap gives its top back to
// the kernel, and the next call faults it in again (a third of an estimate of
// 2^10 samples).
//
// Two size classes, each with its own bounds:
// - blocks from kMinCachedBytes to below kMinLargeBlockBytes: at most
//   kMaxSmallCachedBlocks, kMaxSmallCachedBytes in all;
// - larger blocks: at most kMaxCachedBlocks, kMaxCachedBytes in all. These
//   bounds let a repeated EstTimePhaseGain of up to 2^20 samples (its 72 MiB
//   of working storage, see nalvor.h) find every buffer again, and the
//   refined estimate of the analysis library, which takes some twenty blocks
//   of four sizes a call, too: with a dozen, calls of 65,536 samples after
//   calls of 32,768 kept taking blocks of the wrong size and faulted in some
//   15 MB a call from then on. The price is that a host process keeps
//   that much memory after its largest call, never more.
// When a freed block does not fit its class's bounds, the oldest blocks of
// the class are released (std::free) to make room, so that blocks of a size
// no longer used never keep the newer ones out. Nothing else is ever held.
// Thread-safe. Off when the caches are switched off (cache_switch.h), and in
// AddressSanitizer builds, so that a use after free is still reported.
#ifndef NALVOR_PLATFORM_BLOCK_CACHE_H
#define NALVOR_PLATFORM_BLOCK_CACHE_H

#include <cstddef>

namespace nvp {

constexpr std::size_t kMinCachedBytes = std::size_t{4} << 10;
constexpr std::size_t kMinLargeBlockBytes = std::size_t{256} << 10;
constexpr std::size_t kMaxSmallCachedBytes = std::size_t{2} << 20;
constexpr int kMaxSmallCachedBlocks = 16;
constexpr std::size_t kMaxCachedBytes = std::size_t{384} << 20;
constexpr int kMaxCachedBlocks = 32;

// A cached raw block of at least a_nBytes and at most twice that, removed
// from the cache, with its capacity in *a_pCapacity; null if there is none.
void* TakeCachedBlock(std::size_t a_nBytes, std::size_t* a_pCapacity);

// Keeps a raw block (from std::malloc) of a_nCapacity bytes for reuse,
// releasing older blocks with std::free to make room; false when it is
// outside both classes' sizes, and then the caller frees it.
bool CacheBlock(void* a_pRaw, std::size_t a_nCapacity);

} // namespace nvp

#endif
