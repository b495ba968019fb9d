// Test seam of the primitive allocator: makes one chosen allocation fail, so
// that every out-of-memory path of the library can be exercised. Internal:
// nothing here is exported from the shared library.
#ifndef NALVOR_PLATFORM_ALLOC_FAULT_H
#define NALVOR_PLATFORM_ALLOC_FAULT_H

namespace nvp {

// Makes the a_nNth request to ippsMalloc_8u from now on (1 = the next one)
// return null; every other request is served normally. 0 or less disarms it.
void SetAllocFailure(int a_nNth);

// Number of ippsMalloc_8u requests made since the process started.
long long AllocRequestCount();

// True once the armed failure has been delivered (and disarmed).
bool AllocFailureDelivered();

} // namespace nvp

#endif
