// Estimate_ml_freq (not yet available: it fails).
#include "nalvor.h"

extern "C" NALVOR_API int NALVOR_CALL Estimate_ml_freq(const Ipp64fc*, int, int, double*, double*) { return 1; }
