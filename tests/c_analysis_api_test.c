/* The analysis header compiled as C: its functions and struct are usable from
 * C. Returns non-zero on the first mismatch. */
#include "nalvor_analysis.h"

#include <stdio.h>

int main(void) {
    Ipp64fc a[512], b[512], taps[2 * 16 + 1], out[480];
    NalvorEstimate e;
    NalvorBandpass bp;
    NalvorSubband bands[2];
    NalvorEqualiserError err;
    int i;
    for (i = 0; i < 512; ++i) {
        a[i].re = (double)((i * 7919) % 101) - 50.0;
        a[i].im = (double)((i * 104729) % 89) - 44.0;
        b[i] = a[i];
    }
    if (NalvorEstimateRefined(a, b, 512, &e) != 0 || e.time != e.time || e.gain <= 0.0) {
        printf("FAILED: NalvorEstimateRefined on identical captures: %s\n", NalvorAnalysisLastError());
        return 1;
    }
    if (NalvorEstimateCore(a, b, 0, &e) != 1 || NalvorAnalysisLastError()[0] == '\0') {
        printf("FAILED: NalvorEstimateCore refuses n = 0 and says why\n");
        return 1;
    }
    /* Identical captures: a flat response, one tap of 1. */
    if (NalvorEstimateBandpass(a, b, 512, 2, &bp, bands) != 0 || bp.model != NALVOR_BANDPASS_FLAT ||
        NalvorEqualiserHalfLength(2) != 16 || NalvorDesignEqualiser(&bp, bands, 2, taps, &err) != 0 ||
        NalvorEqualise(taps, 16, a, 480, out) != 0 || out[0].re != out[0].re) {
        printf("FAILED: the bandpass functions on identical captures: %s\n", NalvorAnalysisLastError());
        return 1;
    }
    return 0;
}
