// Process-wide accounting of the bytes held by signal vectors.
#ifndef NALVOR_SIGLIB_ALLOC_COUNTERS_H
#define NALVOR_SIGLIB_ALLOC_COUNTERS_H

#include <atomic>
#include <cstdint>

namespace VexSigLib {

// Bytes of vector storage held right now by all vectors together.
extern std::atomic<std::int32_t> g_nBytesInUse;
// Highest value g_nBytesInUse has reached since the library was loaded.
extern std::atomic<std::int32_t> g_nPeakBytes;

// Counts a_nBytes more in use and raises the peak if it is exceeded. Returns
// false, counting nothing, when the total would pass the counter's 32-bit
// range: the storage must then be refused, so that the count stays exact.
bool CountAllocation(std::int32_t a_nBytes);
// Counts a_nBytes fewer in use.
void CountRelease(std::int32_t a_nBytes);

} // namespace VexSigLib

#endif
