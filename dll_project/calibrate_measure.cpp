// Calibrate and Measure (not yet available: they fail).
#include "nalvor.h"

extern "C" NALVOR_API int NALVOR_CALL Calibrate(const Ipp64fc*, const Ipp64fc*, int, int, int, int, int, double*,
                                                double*, double*, double*, double*, double*) {
    return 1;
}

extern "C" NALVOR_API int NALVOR_CALL Measure(const Ipp64fc*, const Ipp64fc*, int, int, int, int, int, double,
                                              double, double, double*, double*, double*, double*, double*,
                                              double*) {
    return 1;
}
