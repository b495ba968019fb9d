// Spectra of the two captures over their whole-sample overlap, tapered.
#ifndef NALVOR_ANALYSIS_SPECTRUM_PAIR_H
#define NALVOR_ANALYSIS_SPECTRUM_PAIR_H

#include "fft_plan.h"
#include "taper.h"
#include "work_buffer.h"

#include <complex>

namespace nalvor_analysis {

using cd = std::complex<double>;

inline cd Complex(const Ipp64fc& a_V) { return cd(a_V.re, a_V.im); }

// a b, as std::complex's operator* gives it for finite operands: that one
// also checks every product for NaN, which keeps the loops over the bins from
// running their arithmetic side by side.
inline cd Mul(const cd& a_A, const cd& a_B) {
    return cd(a_A.real() * a_B.real() - a_A.imag() * a_B.imag(), a_A.real() * a_B.imag() + a_A.imag() * a_B.real());
}

// The overlap: a_pA[m] and a_pB[m] for m < m_nLength hold the same stretch of
// signal up to a residual delay below a sample.
struct SOverlap {
    const Ipp64fc* m_pA;
    const Ipp64fc* m_pB;
    int m_nLength;
};

struct SSpectrumPair {
    CWork<Ipp64fc> m_A, m_B; // FFT of the tapered, zero-extended overlap
    int m_nOrder = 0;        // of the transform's length, a power of two
    // Energies over the bins within 0.5 - max(2/ramp, 0.05) cycles per sample:
    // the shifted taper spreads a signal that reaches Nyquist beyond it, where
    // it folds back, so the bins next to Nyquist do not keep their energy.
    double m_fEnergyA = 0, m_fEnergyB = 0;
    double m_fEdge = 0.5; // that limit, cycles per sample
    // Independent samples the tapered overlap is worth: (sum w^2)^2 / sum w^4.
    double m_fEffective = 0;

    int m_nBandTop = 0; // floor(m_fEdge N): the band's bins in whole indices, below N/2

    int Bins() const { return m_A.size(); }
    // Whether bin a_k lies within m_fEdge.
    bool InBand(int a_k) const { return a_k <= m_nBandTop || a_k >= Bins() - m_nBandTop; }
};

// The spectra of one overlap for any residual delay: the taper and the plan
// of the power-of-two transform at or above the overlap, made once. Only
// capture 2's taper moves with the delay, so capture 1's spectrum is taken
// on the first call and kept.
class CTaperedSpectra {
public:
    explicit CTaperedSpectra(const SOverlap& a_Pair);

    // FFTs of w(m) a[m] and w(m - a_fShift) b[m], w the taper, |a_fShift| <= 1;
    // valid until the next call.
    const SSpectrumPair& Take(double a_fShift);

    // From the next Take on, b[m] is first turned by e^(-2 pi i a_fCycles
    // (m - a_fCentre)): a frequency offset of a_fCycles cycles per sample
    // removed, the phase kept at position a_fCentre.
    void Rotate(double a_fCycles, double a_fCentre) {
        m_fCycles = a_fCycles;
        m_fCentre = a_fCentre;
    }

    const SOverlap& Pair() const { return m_Pair; }
    const CFftPlan& Plan() const { return m_Plan; }
    // Samples FlatBegin() .. FlatEnd() - 1 weigh 1 at any residual delay.
    int FlatBegin() const { return m_Taper.FlatBegin(); }
    int FlatEnd() const { return m_Taper.FlatEnd(); }
    // The weights of capture 2's samples at a residual delay a_fShift.
    CTaper::CShifted WeightsB(double a_fShift) const { return m_Taper.Shifted(a_fShift); }

private:
    void TakeA();

    SOverlap m_Pair;
    CTaper m_Taper;
    int m_nOrder;
    CFftPlan m_Plan;
    SSpectrumPair m_Spectra;
    bool m_bHaveA = false;
    double m_fCycles = 0, m_fCentre = 0;
};

} // namespace nalvor_analysis

#endif
