/* Measures the delay, phase and gain of a simulated second receiver path and
 * removes them again. Build against an installed Nalvor:
 *   cmake -S examples/c -B build-example -DCMAKE_PREFIX_PATH=<prefix>
 * or: cc estimate.c $(pkg-config --cflags --libs nalvor) -lm */
#include <nalvor.h>
#include <nalvor_pi.h>

#include <math.h>
#include <stdio.h>

#define N 4096
#define TONES 5

int main(void) {
    static Ipp64fc a[N], b[N], restored[N];
    const double pi = NALVOR_PI;
    const double freq[TONES] = {-0.31, -0.12, 0.05, 0.17, 0.29};
    const double delay = 2.75, phase = 0.6, gain = 0.8; /* the second path */
    double t, p, g, err = 0;
    int m, k, pad;

    /* A sum of tones is band-limited, so its delayed copy is known exactly. */
    for (m = 0; m < N; ++m) {
        a[m].re = a[m].im = b[m].re = b[m].im = 0;
        for (k = 0; k < TONES; ++k) {
            const double wa = 2 * pi * freq[k] * m, wb = 2 * pi * freq[k] * (m - delay) + phase;
            a[m].re += cos(wa);
            a[m].im += sin(wa);
            b[m].re += gain * cos(wb);
            b[m].im += gain * sin(wb);
        }
    }
    if (EstTimePhaseGain(a, b, N, N, &t, &p, &g, 3) != 0) {
        fprintf(stderr, "EstTimePhaseGain failed\n");
        return 1;
    }
    printf("delay %.6f samples (true %.2f), phase %.6f rad (true %.2f), gain %.6f (true %.2f)\n", t, delay, p, phase, g,
           gain);

    /* Undo the path; the padding must cover the filter edge and the delay. */
    pad = 2 * (t >= 0 ? 12 + (int)floor(t) : 11 - (int)floor(t));
    if (Compensate(b, N, t, p, g, restored, pad) != 0) {
        fprintf(stderr, "Compensate failed\n");
        return 1;
    }
    for (m = 100; m < N - 100; ++m)
        err = fmax(err, hypot(restored[m].re - a[m].re, restored[m].im - a[m].im));
    printf("largest difference after compensation: %.2e\n", err);
    return fabs(t - delay) < 0.01 && err < 0.05 ? 0 : 1;
}
