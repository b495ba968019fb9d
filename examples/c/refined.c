/* The refined estimate of nalvor_analysis.h on a simulated second receiver
 * path, with its uncertainty. Build against an installed Nalvor:
 *   cmake -S examples/c -B build-example -DCMAKE_PREFIX_PATH=<prefix>
 * or: cc refined.c $(pkg-config --cflags --libs nalvor-analysis) -lm */
#include <nalvor_analysis.h>
#include <nalvor_pi.h>

#include <math.h>
#include <stdio.h>

#define N 4096
#define TONES 16

/* A sum of tones is band-limited, so its delayed copy is known exactly. */
static void MakePaths(Ipp64fc* a, Ipp64fc* b, double delay, double phase, double gain) {
    const double pi = NALVOR_PI;
    int m, k;
    for (m = 0; m < N; ++m) {
        a[m].re = a[m].im = b[m].re = b[m].im = 0;
        for (k = 0; k < TONES; ++k) {
            /* Spread over 80 % of the band without a common period (a grid
             * of tones would repeat, and so would its delay; steps of the
             * golden ratio nearly repeat, at Fibonacci lags), each tone with
             * a phase of its own. */
            const double f = -0.4 + 0.8 * fmod(7.1 * sqrt(k + 2.0), 1.0), start = 2.4 * k * k;
            const double wa = 2 * pi * f * m + start, wb = 2 * pi * f * (m - delay) + start + phase;
            a[m].re += cos(wa);
            a[m].im += sin(wa);
            b[m].re += gain * cos(wb);
            b[m].im += gain * sin(wb);
        }
    }
}

int main(void) {
    static Ipp64fc a[N], b[N];
    const double delay = 7.3, phase = -0.4, gain = 1.25; /* the second path */
    NalvorEstimate e;
    double core_time, core_phase, core_gain;

    MakePaths(a, b, delay, phase, gain);
    if (NalvorEstimateRefined(a, b, N, &e) != 0) {
        fprintf(stderr, "NalvorEstimateRefined failed: %s\n", NalvorAnalysisLastError());
        return 1;
    }
    if (EstTimePhaseGain(a, b, N, N, &core_time, &core_phase, &core_gain, 3) != 0) {
        fprintf(stderr, "EstTimePhaseGain failed\n");
        return 1;
    }
    printf("refined: delay %.9f +- %.1e samples (true %.2f), phase %.9f +- %.1e rad, gain %.9f +- %.1e, "
           "coherence %.9f, flags %d\n",
           e.time, e.time_std, delay, e.phase, e.phase_std, e.gain, e.gain_std, e.coherence, e.flags);
    printf("EstTimePhaseGain: delay %.9f samples\n", core_time);
    /* Without noise, what is left of EstTimePhaseGain's error (1e-4 to 1e-3
     * samples here, from the window's ends) is the refined estimate's
     * convergence: the accuracy study finds 1e-7 to 1e-6 samples, rad and
     * relative gain on noise-free band-limited captures, so 1e-6 holds with
     * room while failing any estimate that keeps the export's floor. */
    return fabs(e.time - delay) < 1e-6 && fabs(e.phase - phase) < 1e-6 && fabs(e.gain / gain - 1) < 1e-6 && e.flags == 0
               ? 0
               : 1;
}
