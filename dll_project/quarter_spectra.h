// The two transforms of the tone estimator, pruned to what it reads.
//
// The spectrum X of n samples zero-extended to M = 4Q points (Q >= n, a power
// of two) comes from four transforms of Q points: since x is zero from Q on,
// X[4m + r] = sum over t < Q of x[t] e^(-2*pi*i*r*t/M) e^(-2*pi*i*m*t/Q), the
// Q-point transform of x times a tone. Plane r (Q samples) holds the bins
// 4m + r; nothing of the M-point transform's zeros is read. The planes are
// taken one at a time into one buffer: the coarse search reads each once,
// and of the rest only the powers of the even planes are kept.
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

// Plane a_nR of the M-point transform of the a_nLen samples at a_pX, its bins
// 4m + a_nR, into a_pPlane (Q samples); a_Fft transforms Q points.
void QuarterPlane(CComplexFft& a_Fft, const Ipp64fc* a_pX, int a_nLen, int a_nQ, int a_nR, Ipp64fc* a_pPlane);

// The strongest of the M bins, offered plane by plane in the order 0 to 3:
// the lowest index among equal magnitudes, and its value.
class CStrongestBin {
public:
    void Offer(const Ipp64fc* a_pPlane, int a_nQ, int a_nR);
    int Index() const { return m_nBest; } // j < 4Q
    Ipp64fc Value() const { return m_Value; }

private:
    int m_nBest = -1;
    double m_fBest = 0.0;
    Ipp64fc m_Value{0.0, 0.0};
};

// r[tau] = sum over t of x[t + tau] * conj(x[t]), tau = 0 .. a_nLags-1 <= Q-1,
// into a_pR, from a_pPower: |X|^2 of plane 0 followed by that of plane 2, 2Q
// doubles, which serve as scratch once read. a_pWork holds Q samples.
void AutocorrelationLags(CComplexFft& a_Fft, double* a_pPower, int a_nQ, int a_nLags, Ipp64fc* a_pWork, Ipp64fc* a_pR);

} // namespace Vex_NALVOR

#endif
