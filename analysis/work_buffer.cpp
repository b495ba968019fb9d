#include "work_buffer.h"

#include "platform/primitives.h"

#include <climits>
#include <new>

namespace nalvor_analysis {
namespace detail {

void* TakeWork(std::size_t a_nBytes) {
    if (a_nBytes > static_cast<std::size_t>(INT_MAX))
        throw std::bad_alloc();
    void* p = ippsMalloc_8u(static_cast<int>(a_nBytes));
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void GiveBackWork(void* a_p) { ippsFree(a_p); }

} // namespace detail
} // namespace nalvor_analysis
