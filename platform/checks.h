// Argument checks shared by the primitives: a null pointer or a length of 0
// or less is rejected before anything is written.
#ifndef NALVOR_PLATFORM_CHECKS_H
#define NALVOR_PLATFORM_CHECKS_H

#include "primitives.h"

namespace nvp {

template <class... P> inline IppStatus CheckArgs(int a_nLen, const P*... a_p) {
    const bool bNull = ((a_p == nullptr) || ...);
    if (bNull)
        return kIppNullPtrErr;
    return a_nLen <= 0 ? kIppSizeErr : kIppOk;
}

} // namespace nvp

#endif
