/* The analysis header compiled as C: its functions and struct are usable from
 * C. Returns non-zero on the first mismatch. */
#include "nalvor_analysis.h"

#include <stdio.h>

int main(void) {
    Ipp64fc a[512], b[512];
    NalvorEstimate e;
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
    return 0;
}
