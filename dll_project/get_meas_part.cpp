// GetMeasPart: copies the measurement part out of a capture.
#include "nalvor.h"

#include "platform/primitives.h"

#include <cstdint>

extern "C" NALVOR_API int NALVOR_CALL GetMeasPart(const Ipp64fc* a_pSignal, int a_nLength, int a_nRefLength, int a_nGap,
                                                  Ipp64fc* a_pDst) {
    // Formed in 64 bits: a start or count that does not fit 32 bits, or a
    // start before the buffer, is refused instead of wrapping around.
    const std::int64_t nStart = static_cast<std::int64_t>(a_nRefLength) + a_nGap;
    const std::int64_t nCount = static_cast<std::int64_t>(a_nLength) - nStart;
    if (a_pSignal == nullptr || nStart < 0 || nStart > INT32_MAX || nCount <= 0 || nCount > INT32_MAX)
        return 1;
    // The copy rejects a null destination.
    const IppStatus s = ippsCopy_64fc(a_pSignal + nStart, a_pDst, static_cast<int>(nCount));
    return s == kIppOk ? 0 : 1;
}
