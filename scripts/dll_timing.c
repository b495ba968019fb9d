/* Times EstTimePhaseGain and ShiftTimePhaseGain of one Nalvor.dll, loaded
 * the way a Windows host loads it, at 2^16 and 10^6 samples; prints one line
 * per case: name, length, fastest of the repetitions in milliseconds.
 * scripts/bench-dll.sh runs it on the 32-bit and the 64-bit DLL in turn.
 * Usage: dll_timing.exe PATH\Nalvor.dll [REPETITIONS] */
#include "nalvor.h"

#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

typedef int(__cdecl* EstFn)(const Ipp64fc*, const Ipp64fc*, int, int, double*, double*, double*, int);
typedef int(__cdecl* ShiftFn)(const Ipp64fc*, int, double, double, double, Ipp64fc*, int*, int*);

static double Seconds(void) {
    LARGE_INTEGER nNow, nFreq;
    QueryPerformanceCounter(&nNow);
    QueryPerformanceFrequency(&nFreq);
    return (double)nNow.QuadPart / (double)nFreq.QuadPart;
}

/* Noise from a fixed-seed generator, the same on every run. */
static void Noise(Ipp64fc* a_pDst, int a_nLen, unsigned a_nSeed) {
    for (int i = 0; i < a_nLen; ++i) {
        a_nSeed = a_nSeed * 1664525u + 1013904223u;
        a_pDst[i].re = (double)(a_nSeed >> 8) / 16777216.0 - 0.5;
        a_nSeed = a_nSeed * 1664525u + 1013904223u;
        a_pDst[i].im = (double)(a_nSeed >> 8) / 16777216.0 - 0.5;
    }
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s Nalvor.dll [repetitions]\n", argv[0]);
        return 2;
    }
    const int nReps = argc > 2 ? atoi(argv[2]) : 5;
    HMODULE hDll = LoadLibraryA(argv[1]);
    if (hDll == NULL) {
        fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    EstFn pEst = (EstFn)(void (*)(void))GetProcAddress(hDll, "EstTimePhaseGain");
    ShiftFn pShift = (ShiftFn)(void (*)(void))GetProcAddress(hDll, "ShiftTimePhaseGain");
    const int kLengths[2] = {65536, 1000000};
    Ipp64fc* pA = (Ipp64fc*)malloc(sizeof(Ipp64fc) * 1000000);
    Ipp64fc* pB = (Ipp64fc*)malloc(sizeof(Ipp64fc) * 1000000);
    if (pEst == NULL || pShift == NULL || pA == NULL || pB == NULL)
        return 1;
    int nStatus = 0;
    for (int c = 0; c < 2; ++c) {
        const int n = kLengths[c];
        Noise(pA, n, 1u);
        nStatus |= pShift(pA, n, 3.3, 0.4, 0.9, pB, &(int){0}, &(int){0});
        double fEst = 1e30, fShift = 1e30;
        for (int r = 0; r < nReps; ++r) {
            double fTime = 0, fPhase = 0, fGain = 0;
            double t0 = Seconds();
            nStatus |= pEst(pA, pB, n, n, &fTime, &fPhase, &fGain, 3);
            double t1 = Seconds();
            fEst = t1 - t0 < fEst ? t1 - t0 : fEst;
            int nHead = 0, nTail = 0;
            t0 = Seconds();
            nStatus |= pShift(pA, n, 3.3, 0.4, 0.9, pB, &nHead, &nTail);
            t1 = Seconds();
            fShift = t1 - t0 < fShift ? t1 - t0 : fShift;
        }
        printf("EstTimePhaseGain %d %.3f\n", n, 1e3 * fEst);
        printf("ShiftTimePhaseGain %d %.3f\n", n, 1e3 * fShift);
    }
    free(pA);
    free(pB);
    return nStatus != 0;
}
