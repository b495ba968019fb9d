// The allocation failure that vectors and the FFT object raise.
#ifndef NALVOR_SIGLIB_BAD_ALLOC_H
#define NALVOR_SIGLIB_BAD_ALLOC_H

#include <new>

namespace VexSigLib {

// A std::bad_alloc whose text is the same on every platform.
class CBadAlloc : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

} // namespace VexSigLib

#endif
