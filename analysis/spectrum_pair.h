// Spectra of the two captures over their whole-sample overlap, tapered.
#ifndef NALVOR_ANALYSIS_SPECTRUM_PAIR_H
#define NALVOR_ANALYSIS_SPECTRUM_PAIR_H

#include "taper.h"

#include <complex>
#include <vector>

namespace nalvor_analysis {

using cd = std::complex<double>;

// The overlap: a[m + m_nStartA] and b[m + m_nStartB] for m < m_nLength hold
// the same stretch of signal up to a residual delay below a sample.
struct SOverlap {
    const cd* m_pA;
    const cd* m_pB;
    int m_nLength;
};

struct SSpectrumPair {
    std::vector<cd> m_A, m_B; // FFT of the tapered, zero-extended overlap
    // Energies over the bins within 0.5 - max(2/ramp, 0.05) cycles per sample:
    // the shifted taper spreads a signal that reaches Nyquist beyond it, where
    // it folds back, so the bins next to Nyquist do not keep their energy.
    double m_fEnergyA = 0, m_fEnergyB = 0;
    double m_fEdge = 0.5; // that limit, cycles per sample
    // Independent samples the tapered overlap is worth: (sum w^2)^2 / sum w^4.
    double m_fEffective = 0;
};

// FFTs of length a_nFft (a power of two at or above the overlap) of
// w(m) a[m] and w(m - a_fShift) b[m], w the taper. |a_fShift| < 1.
SSpectrumPair TaperedSpectra(const SOverlap& a_Pair, const CTaper& a_Taper, double a_fShift, int a_nFft);

} // namespace nalvor_analysis

#endif
