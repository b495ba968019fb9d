// The primitive allocator for the fuzz targets: every block is exactly the
// size asked for, so AddressSanitizer reports an access one byte past any of
// the library's own working vectors. (The library's allocator over-allocates
// to align, and an overrun into that slack would go unseen.) Linked ahead of
// the library, it takes the place of platform/alloc.cpp.
#include "platform/primitives.h"

#include <cstdlib>

std::uint8_t* ippsMalloc_8u(int a_nBytes) {
    if (a_nBytes <= 0)
        return nullptr;
    void* p = nullptr;
    if (posix_memalign(&p, 64, static_cast<std::size_t>(a_nBytes)) != 0)
        return nullptr;
    return static_cast<std::uint8_t*>(p);
}

void ippsFree(void* a_p) { std::free(a_p); }
