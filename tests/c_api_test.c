/* The public header compiled as C: every export is callable from C with the
 * declared parameter lists. Returns non-zero on the first mismatch. */
#include "nalvor.h"

#include <stdio.h>

static int g_failures = 0;

static void check(int a_ok, const char* a_what) {
    if (!a_ok) {
        printf("FAILED: %s\n", a_what);
        ++g_failures;
    }
}

int main(void) {
    Ipp64fc capture[16];
    Ipp64fc part[16];
    double t = 0, p = 0, g = 0, dt = 0, dp = 0, dg = 0;
    int head = 0, tail = 0, i;

    for (i = 0; i < 16; ++i) {
        capture[i].re = (double)i;
        capture[i].im = 0.5 * (double)i;
    }
    check(GetMeasPart(capture, 16, 4, 2, part) == 0, "GetMeasPart succeeds");
    check(part[0].re == 6.0 && part[9].im == 7.5, "GetMeasPart copies the measurement part");
    check(GetMeasPart(capture, 16, 10, 6, part) == 1, "GetMeasPart of an empty part fails");

    /* Every status is 0 or 1, whatever the state of the other exports. */
    i = EstTimePhaseGain(capture, capture, 16, 16, &t, &p, &g, 3);
    check(i == 0 || i == 1, "EstTimePhaseGain status");
    i = Estimate_ml_freq(capture, 16, 3, &t, &p);
    check(i == 0 || i == 1, "Estimate_ml_freq status");
    i = Calibrate(capture, capture, 16, 16, 8, 8, 0, &dt, &dp, &dg, &t, &p, &g);
    check(i == 0 || i == 1, "Calibrate status");
    i = Measure(capture, capture, 16, 16, 8, 8, 0, 0.0, 0.0, 1.0, &dt, &dp, &dg, &t, &p, &g);
    check(i == 0 || i == 1, "Measure status");
    i = ShiftTimePhaseGain(capture, 16, 0.5, 0.0, 1.0, part, &head, &tail);
    check(i == 0 || i == 1, "ShiftTimePhaseGain status");
    i = Compensate(capture, 16, 0.5, 0.0, 1.0, part, 26);
    check(i == 0 || i == 1, "Compensate status");
    check(EstTimePhaseGain(capture, capture, 0, 16, &t, &p, &g, 3) == 1, "EstTimePhaseGain of n = 0 fails");

    /* The exports have exactly these C types. */
    {
        int (*pCal)(const Ipp64fc*, const Ipp64fc*, int, int, int, int, int, double*, double*, double*, double*,
                    double*, double*) = Calibrate;
        int (*pComp)(const Ipp64fc*, int, double, double, double, Ipp64fc*, int) = Compensate;
        int (*pEst)(const Ipp64fc*, const Ipp64fc*, int, int, double*, double*, double*, int) = EstTimePhaseGain;
        int (*pTone)(const Ipp64fc*, int, int, double*, double*) = Estimate_ml_freq;
        int (*pPart)(const Ipp64fc*, int, int, int, Ipp64fc*) = GetMeasPart;
        int (*pMeas)(const Ipp64fc*, const Ipp64fc*, int, int, int, int, int, double, double, double, double*, double*,
                     double*, double*, double*, double*) = Measure;
        int (*pShift)(const Ipp64fc*, int, double, double, double, Ipp64fc*, int*, int*) = ShiftTimePhaseGain;
        check(pCal && pComp && pEst && pTone && pPart && pMeas && pShift, "export addresses");
    }

    printf("%d failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
