/* The public header compiled as C: every export is callable from C with the
 * declared parameter lists. Returns non-zero on the first mismatch. */
#include "nalvor.h"

#include <math.h>
#include <stdio.h>

static int g_failures = 0;

static int near(double a_x, double a_want) { return fabs(a_x - a_want) <= 1e-9; }

static void check(int a_ok, const char* a_what) {
    if (!a_ok) {
        printf("FAILED: %s\n", a_what);
        ++g_failures;
    }
}

int main(void) {
    Ipp64fc capture[16];
    Ipp64fc part[16];
    Ipp64fc tone[16];
    double t = 0, p = 0, g = 0, dt = 0, dp = 0, dg = 0;
    int head = 0, tail = 0, i;

    for (i = 0; i < 16; ++i) {
        capture[i].re = (double)i;
        capture[i].im = 0.5 * (double)i;
    }
    check(GetMeasPart(capture, 16, 4, 2, part) == 0, "GetMeasPart succeeds");
    check(part[0].re == 6.0 && part[9].im == 7.5, "GetMeasPart copies the measurement part");
    check(GetMeasPart(capture, 16, 10, 6, part) == 1, "GetMeasPart of an empty part fails");

    /* Each export once, on inputs whose answer is known exactly. */
    check(EstTimePhaseGain(capture, capture, 16, 16, &t, &p, &g, 3) == 0, "EstTimePhaseGain succeeds");
    check(near(t, 0.0) && near(p, 0.0) && g == 1.0, "EstTimePhaseGain of a signal against itself is (0, 0, 1)");
    for (i = 0; i < 16; ++i) { /* e^(j*2*pi*t/4): every sample exact */
        tone[i].re = (i % 4 == 0) ? 1.0 : (i % 4 == 2) ? -1.0 : 0.0;
        tone[i].im = (i % 4 == 1) ? 1.0 : (i % 4 == 3) ? -1.0 : 0.0;
    }
    check(Estimate_ml_freq(tone, 16, 3, &t, &p) == 0, "Estimate_ml_freq succeeds");
    check(near(t, 0.25) && near(p, 0.0), "Estimate_ml_freq finds a quarter cycle per sample, phase 0");
    check(Calibrate(capture, capture, 16, 16, 8, 8, 0, &dt, &dp, &dg, &t, &p, &g) == 0, "Calibrate succeeds");
    check(near(dt, 0.0) && near(dp, 0.0) && near(dg, 1.0) && near(t, 0.0) && g == 1.0,
          "Calibrate of identical captures reports no path and no change");
    check(Measure(capture, capture, 16, 16, 8, 8, 0, 0.5, 0.25, 2.0, &dt, &dp, &dg, &t, &p, &g) == 0,
          "Measure succeeds");
    check(near(t, 0.5) && near(p, 0.25) && g == 2.0, "Measure applies its corrections to the reference estimate");
    check(ShiftTimePhaseGain(capture, 16, 0.5, 0.0, 1.0, part, &head, &tail) == 0, "ShiftTimePhaseGain succeeds");
    check(head == 12 && tail == 11, "ShiftTimePhaseGain by 0.5 has 12 leading and 11 trailing invalid samples");
    check(Compensate(capture, 16, 0.5, 0.0, 1.0, part, 24) == 0, "Compensate with the least padding succeeds");
    check(Compensate(capture, 16, 0.5, 0.0, 1.0, part, 22) == 1, "Compensate with too little padding fails");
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
