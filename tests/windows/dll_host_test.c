/* Loads Nalvor.dll the way a Windows host does, finds every export by name
 * and by ordinal, and calls each through the pointer it got. Each call is
 * repeated on the same code linked statically into this program: identical
 * statuses and bit-identical outputs show that pointers, ints and doubles
 * cross the DLL boundary intact in the C calling convention.
 * Returns non-zero on the first mismatch of each check. */
#include "nalvor.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

typedef int(__cdecl* CalibrateFn)(const Ipp64fc*, const Ipp64fc*, int, int, int, int, int, double*, double*, double*,
                                  double*, double*, double*);
typedef int(__cdecl* CompensateFn)(const Ipp64fc*, int, double, double, double, Ipp64fc*, int);
typedef int(__cdecl* EstTimePhaseGainFn)(const Ipp64fc*, const Ipp64fc*, int, int, double*, double*, double*, int);
typedef int(__cdecl* EstimateMlFreqFn)(const Ipp64fc*, int, int, double*, double*);
typedef int(__cdecl* GetMeasPartFn)(const Ipp64fc*, int, int, int, Ipp64fc*);
typedef int(__cdecl* MeasureFn)(const Ipp64fc*, const Ipp64fc*, int, int, int, int, int, double, double, double,
                                double*, double*, double*, double*, double*, double*);
typedef int(__cdecl* ShiftTimePhaseGainFn)(const Ipp64fc*, int, double, double, double, Ipp64fc*, int*, int*);

enum { kExports = 7, kLength = 64, kOutputs = 6 };

/* The names in the order of their ordinals, 1 to 7. */
static const char* const kNames[kExports] = {"Calibrate",   "Compensate", "EstTimePhaseGain",  "Estimate_ml_freq",
                                             "GetMeasPart", "Measure",    "ShiftTimePhaseGain"};

static int g_failures = 0;

static void check(int a_ok, const char* a_what) {
    if (!a_ok) {
        printf("FAILED: %s\n", a_what);
        ++g_failures;
    }
}

/* Outputs of one call, set to a fixed pattern before it so that what a call
 * leaves untouched compares equal too. */
typedef struct Outputs {
    double scalars[kOutputs];
    int counts[2];
    Ipp64fc samples[kLength];
} Outputs;

static void reset(Outputs* a_pOut) {
    int i;
    for (i = 0; i < kOutputs; ++i)
        a_pOut->scalars[i] = -777.0;
    a_pOut->counts[0] = a_pOut->counts[1] = -777;
    for (i = 0; i < kLength; ++i)
        a_pOut->samples[i].re = a_pOut->samples[i].im = -777.0;
}

static int untouched(const Outputs* a_pOut) {
    Outputs fresh;
    reset(&fresh);
    return memcmp(a_pOut, &fresh, sizeof fresh) == 0;
}

static void check_same(int a_nDll, const Outputs* a_pDll, int a_nStatic, const Outputs* a_pStatic, const char* a_what) {
    char what[160];
    snprintf(what, sizeof what, "%s: status %d through the DLL, %d linked in", a_what, a_nDll, a_nStatic);
    check(a_nDll == a_nStatic && (a_nDll == 0 || a_nDll == 1), what);
    snprintf(what, sizeof what, "%s: outputs through the DLL equal those linked in", a_what);
    check(memcmp(a_pDll, a_pStatic, sizeof *a_pDll) == 0, what);
}

static Ipp64fc g_a[kLength];
static Ipp64fc g_b[kLength];

/* a: a tone plus a slower one; b: a, delayed by 2.5 samples through the
 * continuous form, rotated by 0.7 rad and scaled by 1.5. */
static void make_signals(void) {
    const double kTwoPi = 6.283185307179586;
    int t;
    for (t = 0; t < kLength; ++t) {
        double u = t - 2.5;
        g_a[t].re = cos(kTwoPi * 0.11 * t) + 0.5 * cos(kTwoPi * 0.03 * t);
        g_a[t].im = sin(kTwoPi * 0.11 * t) + 0.5 * sin(kTwoPi * 0.03 * t);
        double re = cos(kTwoPi * 0.11 * u) + 0.5 * cos(kTwoPi * 0.03 * u);
        double im = sin(kTwoPi * 0.11 * u) + 0.5 * sin(kTwoPi * 0.03 * u);
        g_b[t].re = 1.5 * (re * cos(0.7) - im * sin(0.7));
        g_b[t].im = 1.5 * (re * sin(0.7) + im * cos(0.7));
    }
}

/* Runs one call through the DLL (pointer f) and through the linked code
 * (function g) with the same arguments, then compares. */
#define BOTH(a_what, f, g, ...)                                                                                        \
    do {                                                                                                               \
        Outputs dll, linked;                                                                                           \
        int nDll, nLinked;                                                                                             \
        reset(&dll);                                                                                                   \
        reset(&linked);                                                                                                \
        {                                                                                                              \
            Outputs* o = &dll;                                                                                         \
            nDll = f(__VA_ARGS__);                                                                                     \
        }                                                                                                              \
        {                                                                                                              \
            Outputs* o = &linked;                                                                                      \
            nLinked = g(__VA_ARGS__);                                                                                  \
        }                                                                                                              \
        check_same(nDll, &dll, nLinked, &linked, a_what);                                                              \
        last = dll;                                                                                                    \
        lastStatus = nDll;                                                                                             \
    } while (0)

static void call_every_export(HMODULE a_hDll) {
    CalibrateFn pCal = (CalibrateFn)(void (*)(void))GetProcAddress(a_hDll, "Calibrate");
    CompensateFn pComp = (CompensateFn)(void (*)(void))GetProcAddress(a_hDll, "Compensate");
    EstTimePhaseGainFn pEst = (EstTimePhaseGainFn)(void (*)(void))GetProcAddress(a_hDll, "EstTimePhaseGain");
    EstimateMlFreqFn pTone = (EstimateMlFreqFn)(void (*)(void))GetProcAddress(a_hDll, "Estimate_ml_freq");
    GetMeasPartFn pPart = (GetMeasPartFn)(void (*)(void))GetProcAddress(a_hDll, "GetMeasPart");
    MeasureFn pMeas = (MeasureFn)(void (*)(void))GetProcAddress(a_hDll, "Measure");
    ShiftTimePhaseGainFn pShift = (ShiftTimePhaseGainFn)(void (*)(void))GetProcAddress(a_hDll, "ShiftTimePhaseGain");
    Outputs last;
    int lastStatus, i, same = 1;

    if (!pCal || !pComp || !pEst || !pTone || !pPart || !pMeas || !pShift) {
        check(0, "every export found by name");
        return;
    }
    make_signals();

    BOTH("GetMeasPart", pPart, GetMeasPart, g_a, kLength, 10, 6, o->samples);
    check(lastStatus == 0, "GetMeasPart succeeds");
    for (i = 0; i < kLength - 16; ++i)
        same = same && last.samples[i].re == g_a[16 + i].re && last.samples[i].im == g_a[16 + i].im;
    check(same, "GetMeasPart copies samples 16..63");
    BOTH("GetMeasPart of an empty part", pPart, GetMeasPart, g_a, kLength, 40, 24, o->samples);
    check(lastStatus == 1 && untouched(&last), "GetMeasPart of an empty part fails, writing nothing");

#define S o->scalars
    BOTH("EstTimePhaseGain", pEst, EstTimePhaseGain, g_a, g_b, kLength, kLength - 4, S, S + 1, S + 2, 3);
    BOTH("EstTimePhaseGain of n = 0", pEst, EstTimePhaseGain, g_a, g_b, 0, kLength, S, S + 1, S + 2, 3);
    check(lastStatus == 1 && untouched(&last), "EstTimePhaseGain of n = 0 fails, writing nothing");
    BOTH("Estimate_ml_freq", pTone, Estimate_ml_freq, g_a, kLength, 3, S, S + 1);
    BOTH("Calibrate", pCal, Calibrate, g_a, g_b, kLength, kLength, 24, 20, 8, S, S + 1, S + 2, S + 3, S + 4, S + 5);
    BOTH("Calibrate without reference part", pCal, Calibrate, g_a, g_b, kLength, kLength, 0, 20, 8, S, S + 1, S + 2,
         S + 3, S + 4, S + 5);
    check(lastStatus == 1 && untouched(&last), "Calibrate without reference part fails, writing nothing");
    BOTH("Measure", pMeas, Measure, g_a, g_b, kLength, kLength, 24, 20, 8, 0.25, -0.5, 1.5, S, S + 1, S + 2, S + 3,
         S + 4, S + 5);
    BOTH("Measure without reference part", pMeas, Measure, g_a, g_b, kLength, kLength, 24, 0, 8, 0.25, -0.5, 1.5, S,
         S + 1, S + 2, S + 3, S + 4, S + 5);
    check(lastStatus == 1 && untouched(&last), "Measure without reference part fails, writing nothing");
    BOTH("ShiftTimePhaseGain", pShift, ShiftTimePhaseGain, g_a, kLength, 2.75, 0.3, 0.8, o->samples, o->counts,
         o->counts + 1);
    BOTH("Compensate", pComp, Compensate, g_b, kLength, 2.5, 0.7, 1.5, o->samples, 64);
    BOTH("Compensate with too little padding", pComp, Compensate, g_b, kLength, 2.5, 0.7, 1.5, o->samples, 0);
    check(lastStatus == 1 && untouched(&last), "Compensate with too little padding fails, writing nothing");
#undef S
}

int main(void) {
    HMODULE hDll = LoadLibraryA(NALVOR_DLL_PATH);
    int i;
    if (hDll == NULL) {
        printf("FAILED: cannot load %s (error %lu)\n", NALVOR_DLL_PATH, (unsigned long)GetLastError());
        return 1;
    }
    for (i = 0; i < kExports; ++i) {
        char what[96];
        FARPROC byName = GetProcAddress(hDll, kNames[i]);
        FARPROC byOrdinal = GetProcAddress(hDll, MAKEINTRESOURCEA(i + 1));
        snprintf(what, sizeof what, "%s is export ordinal %d", kNames[i], i + 1);
        check(byName != NULL && byName == byOrdinal, what);
    }
    check(GetProcAddress(hDll, MAKEINTRESOURCEA(kExports + 1)) == NULL, "no export ordinal 8");
    check(GetProcAddress(hDll, "_GetMeasPart") == NULL && GetProcAddress(hDll, "GetMeasPart@20") == NULL,
          "no decorated names");

    call_every_export(hDll);
    check(FreeLibrary(hDll) != 0, "FreeLibrary");

    printf("%d failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
