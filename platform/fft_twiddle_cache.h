// Process-wide cache of FFT twiddle tables, shared by all plans of one order.
//
// Building the factors of a large transform costs about as much as running
// it (order 22: a 64 MiB table, most of it page faults on fresh memory), and
// the estimators make a new plan on every call. A table never changes once
// filled, so plans of the same order share one, reference-counted: a plan
// holds its table alive, and a table dropped from the cache lives on until
// its last plan is freed. The cache keeps the kMaxCachedTwiddleTables most
// recently used orders, at most kMaxCachedTwiddleBytes in all; a larger
// table serves its plans and is freed with them. Thread-safe. The tables are
// plain heap memory of this layer, not vector storage, so the vector byte
// counters never see them, and they take no request of ippsMalloc_8u.
// With the caches switched off (cache_switch.h) every plan builds its own.
#ifndef NALVOR_PLATFORM_FFT_TWIDDLE_CACHE_H
#define NALVOR_PLATFORM_FFT_TWIDDLE_CACHE_H

#include "primitives.h"

#include <cstddef>
#include <memory>

namespace nvp {

constexpr int kMaxCachedTwiddleTables = 6;
constexpr std::size_t kMaxCachedTwiddleBytes = std::size_t{160} << 20;

using FftTwiddleTable = std::shared_ptr<const Ipp64fc>;

// The factors of every stage of a transform of 2^a_nOrder points (order
// 3 or more, FftTwiddleCount of them), from the cache or freshly built; null
// when memory runs out.
FftTwiddleTable AcquireFftTwiddles(int a_nOrder);

// Drops every table from the cache (plans keep theirs); for tests.
void ClearFftTwiddleCache();

} // namespace nvp

#endif
