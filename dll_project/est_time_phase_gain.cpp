// EstTimePhaseGain (not yet available: it fails).
#include "nalvor.h"

extern "C" NALVOR_API int NALVOR_CALL EstTimePhaseGain(const Ipp64fc*, const Ipp64fc*, int, int, double*, double*,
                                                       double*, int) {
    return 1;
}
