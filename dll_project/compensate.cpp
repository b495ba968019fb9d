// Compensate (not yet available: it fails).
#include "nalvor.h"

extern "C" NALVOR_API int NALVOR_CALL Compensate(const Ipp64fc*, int, double, double, double, Ipp64fc*, int) {
    return 1;
}
