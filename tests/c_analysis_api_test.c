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
    int half = 0;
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
    if (NalvorEstimateCore(a, b, 0, &e) != NALVOR_ERROR_ARGUMENT || NalvorAnalysisLastError()[0] == '\0' ||
        NalvorAnalysisLastStatus() != NALVOR_ERROR_ARGUMENT) {
        printf("FAILED: NalvorEstimateCore refuses n = 0 and says why\n");
        return 1;
    }
    /* The shared rules from C: 100 samples in blocks of 40 every 30, the last
     * one 10 samples from 90 is under half a block and left out. */
    {
        NalvorBlock blocks[4];
        int64_t count = 0;
        int method = -1;
        if (NalvorLayBlocks(100, 40, 30, 0.0, blocks, 4, &count) != NALVOR_OK || count != 3 || blocks[2].start != 60 ||
            blocks[2].samples != 40 || blocks[2].time != 80.0 / 30.0) {
            printf("FAILED: NalvorLayBlocks from C\n");
            return 1;
        }
        if (NalvorChooseMethod(NALVOR_METHOD_DEFAULT, 2, &method) != NALVOR_OK || method != NALVOR_METHOD_EXPORT) {
            printf("FAILED: NalvorChooseMethod from C\n");
            return 1;
        }
    }
    /* Identical captures: a flat response, one tap of 1. */
    if (NalvorEstimateBandpass(a, b, 512, 2, &bp, bands) != NALVOR_OK || bp.model != NALVOR_BANDPASS_FLAT ||
        NalvorEqualiserHalfLength(2, &half) != NALVOR_OK || half != 16 ||
        NalvorDesignEqualiser(&bp, bands, 2, taps, &err) != NALVOR_OK ||
        NalvorEqualise(taps, 16, a, 480, out) != NALVOR_OK || out[0].re != out[0].re) {
        printf("FAILED: the bandpass functions on identical captures: %s\n", NalvorAnalysisLastError());
        return 1;
    }
    return 0;
}
