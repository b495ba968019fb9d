// The two transforms of the tone estimator, pruned to what it reads.
//
// The spectrum X of n samples zero-extended to M = 4Q points (Q >= n, a power
// of two) comes from four transforms of Q points: since x is zero from Q on,
// X[4m + r] = sum over t < Q of x[t] e^(-2*pi*i*r*t/M) e^(-2*pi*i*m*t/Q), the
// Q-point transform of x times a tone. Plane r (Q samples) holds the bins
// 4m + r; nothing of the M-point transform's zeros is read.
//
// The autocorrelation lags 0 .. Q-1, which the M-point inverse of |X|^2 gave,
// need only the even bins: with x zero from n <= Q on, the circular
// autocorrelation of 2Q points already has no wrap-around at those lags, and
// its transform is |X|^2 at the even bins, the planes 0 and 2. Those are
// real, so one inverse of Q points of P0 + i*P2 gives both halves, separated
// by the symmetry of the transform of a real sequence.
#ifndef NALVOR_DLL_QUARTER_SPECTRA_H
#define NALVOR_DLL_QUARTER_SPECTRA_H

#include "siglib/fft_engine.h"

namespace Vex_NALVOR {

using CComplexFft = VexSigLib::CFftC<FFTSpec_C_64fc>;

// Plane r of a_pPlanes (4 * Q samples) gets the bins 4m + r of the M-point
// transform of the a_nLen samples at a_pX; a_Fft transforms Q points.
void QuarterSpectra(CComplexFft& a_Fft, const Ipp64fc* a_pX, int a_nLen, int a_nQ, Ipp64fc* a_pPlanes);

// Index j < 4Q of the strongest bin, the lowest among equal magnitudes;
// a_pScratch holds min(Q, 2048) doubles.
int StrongestBin(const Ipp64fc* a_pPlanes, int a_nQ, double* a_pScratch);

// r[tau] = sum over t of x[t + tau] * conj(x[t]), tau = 0 .. a_nLags-1 <= Q-1,
// into a_pR, from the planes 0 and 2 of QuarterSpectra. a_pScratch holds 2Q
// doubles, a_pWork Q samples and a_pTone min(a_nLags, 1024); since the planes
// are read first, plane 1 may serve as a_pWork, plane 0 as a_pTone and plane
// 3 as a_pR.
void AutocorrelationLags(CComplexFft& a_Fft, const Ipp64fc* a_pPlanes, int a_nQ, int a_nLags, double* a_pScratch,
                         Ipp64fc* a_pWork, Ipp64fc* a_pTone, Ipp64fc* a_pR);

} // namespace Vex_NALVOR

#endif
