// Whether the primitive layer keeps anything between calls.
//
// Two caches make repeated calls fast: freed blocks (block_cache.h) and FFT
// twiddle tables (fft_twiddle_cache.h). A host that wants every call to give
// back all its memory turns both off, at build time with the CMake option
// NALVOR_CACHES=OFF (which defines NALVOR_NO_CACHES), or at run time with the
// environment variable NALVOR_CACHES=0 (or "off"), read once, at the first
// call that asks. Results are the same to the last bit either way.
//
// AddressSanitizer builds never keep freed blocks, so that a use after free
// is still reported; their twiddle cache follows the switch.
#ifndef NALVOR_PLATFORM_CACHE_SWITCH_H
#define NALVOR_PLATFORM_CACHE_SWITCH_H

namespace nvp {

// The switch above: false when the build or the environment turned the
// caches off.
bool CachesEnabled();

// CachesEnabled(), and false in AddressSanitizer builds.
bool BlockCacheEnabled();

} // namespace nvp

#endif
