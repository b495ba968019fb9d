// Copies, zero fill and reversal.
#include "checks.h"

#include <algorithm>
#include <cstring>

using nvp::CheckArgs;

IppStatus ippsCopy_64fc(const Ipp64fc* a_pSrc, Ipp64fc* a_pDst, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrc, a_pDst))
        return s;
    // memmove: callers may copy within one buffer.
    std::memmove(a_pDst, a_pSrc, static_cast<std::size_t>(a_nLen) * sizeof(Ipp64fc));
    return kIppOk;
}

IppStatus ippsCopy_64f(const double* a_pSrc, double* a_pDst, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrc, a_pDst))
        return s;
    std::memmove(a_pDst, a_pSrc, static_cast<std::size_t>(a_nLen) * sizeof(double));
    return kIppOk;
}

IppStatus ippsZero_64fc(Ipp64fc* a_pDst, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pDst))
        return s;
    // All bits zero is +0.0 in IEEE doubles; memset runs at the memory's speed.
    std::memset(a_pDst, 0, static_cast<std::size_t>(a_nLen) * sizeof(Ipp64fc));
    return kIppOk;
}

IppStatus ippsZero_64f(double* a_pDst, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pDst))
        return s;
    std::memset(a_pDst, 0, static_cast<std::size_t>(a_nLen) * sizeof(double));
    return kIppOk;
}

IppStatus ippsFlip_64f_I(double* a_pSrcDst, int a_nLen) {
    if (IppStatus s = CheckArgs(a_nLen, a_pSrcDst))
        return s;
    std::reverse(a_pSrcDst, a_pSrcDst + a_nLen);
    return kIppOk;
}
