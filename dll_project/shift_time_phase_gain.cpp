// ShiftTimePhaseGain (not yet available: it fails).
#include "nalvor.h"

extern "C" NALVOR_API int NALVOR_CALL ShiftTimePhaseGain(const Ipp64fc*, int, double, double, double, Ipp64fc*,
                                                         int*, int*) {
    return 1;
}
