/* A host as MSVC builds it: compiled for the MSVC ABI (clang), linked by
 * lld-link against Nalvor.lib alone, without any C runtime. It calls every
 * export through the import library, also with the stack aligned to 4 bytes
 * only, as 32-bit MSVC code may leave it. The exit status is 0, or the number
 * of the first failed check. */
#include "nalvor.h"

#include <stddef.h>

/* MSVC code that uses floating point references this; the C runtime that
 * would define it is not linked. */
int _fltused = 0;

enum { kLength = 64 };

static Ipp64fc g_signal[kLength];
static Ipp64fc g_out[kLength];

static int is_status(int a_nStatus) { return a_nStatus == 0 || a_nStatus == 1; }

static int call_every_export(void) {
    double d[6];
    int head = 0, tail = 0, i;

    if (GetMeasPart(g_signal, kLength, 10, 6, g_out) != 0)
        return 1;
    for (i = 0; i < kLength - 16; ++i)
        if (g_out[i].re != g_signal[16 + i].re || g_out[i].im != g_signal[16 + i].im)
            return 2;
    if (GetMeasPart(g_signal, kLength, 40, 24, g_out) != 1)
        return 3;
    if (EstTimePhaseGain(g_signal, g_signal, 0, kLength, d, d + 1, d + 2, 3) != 1)
        return 4;
    if (!is_status(EstTimePhaseGain(g_signal, g_signal, kLength, kLength, d, d + 1, d + 2, 3)))
        return 5;
    if (!is_status(Estimate_ml_freq(g_signal, kLength, 3, d, d + 1)))
        return 6;
    if (!is_status(Calibrate(g_signal, g_signal, kLength, kLength, 24, 24, 8, d, d + 1, d + 2, d + 3, d + 4, d + 5)))
        return 7;
    if (!is_status(Measure(g_signal, g_signal, kLength, kLength, 24, 24, 8, 0.5, -0.25, 2.0, d, d + 1, d + 2, d + 3,
                           d + 4, d + 5)))
        return 8;
    if (!is_status(ShiftTimePhaseGain(g_signal, kLength, 2.75, 0.3, 0.8, g_out, &head, &tail)))
        return 9;
    if (!is_status(Compensate(g_signal, kLength, 2.75, 0.3, 0.8, g_out, 64)))
        return 10;
    if (Compensate(g_signal, kLength, 2.75, 0.3, 0.8, g_out, 0) != 1)
        return 11;
    return 0;
}

/* Each level of the recursion moves the stack by its frame, which for 32-bit
 * MSVC code need not be a multiple of 16: the library is entered at several
 * alignments. */
static unsigned g_nAlignments = 0; /* bit k: entered with frame address = 4k mod 16 */

static __declspec(noinline) int at_depth(int a_nDepth) {
    volatile int pad = a_nDepth;
    if (a_nDepth > 0)
        return at_depth(pad - 1);
    g_nAlignments |= 1u << ((size_t)__builtin_frame_address(0) % 16 / 4);
    return call_every_export();
}

int start(void) {
    int i, result;
    for (i = 0; i < kLength; ++i) {
        g_signal[i].re = (double)(i % 7) - 3.0;
        g_signal[i].im = 0.25 * (double)i;
    }
    for (i = 0; i < 4; ++i)
        if ((result = at_depth(i)) != 0)
            return result;
#if defined(_M_IX86)
    /* Make sure the test did what it claims. */
    if ((g_nAlignments & (g_nAlignments - 1)) == 0)
        return 100;
#endif
    return 0;
}
