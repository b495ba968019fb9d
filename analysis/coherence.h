// What each frequency of the two captures carries, measured from the captures
// themselves once delay, phase and gain are roughly known.
//
// Per bin, with the path removed, capture 1 holds signal power P plus noise
// N1 and capture 2 g^2 P plus N2. The part of A conj(B) in phase with the
// path, x, estimates g P without the positive bias of |A conj(B)| in bins
// that hold only noise; the residual B - path(A) has power R = N2 + g^2 N1
// directly. Both are averaged over neighbouring bins (more of them the lower
// the coherence, so that P is measured to a few per cent). The noise is taken
// as white in each capture for the split of R into N1 and N2, which only
// matters where the signal is weak. A bin then carries
//     c = g^2 P^2 / (P R + N1 N2)   ( = C / (1 - C), C its coherence)
// and Fisher information 2c about the phase of the cross spectrum.
#ifndef NALVOR_ANALYSIS_COHERENCE_H
#define NALVOR_ANALYSIS_COHERENCE_H

#include "spectrum_pair.h"

namespace nalvor_analysis {

struct SPath {
    double m_fTime; // residual delay within the overlap, samples
    double m_fPhase;
    double m_fGain;
};

// Sums over the bins of c, x = g P and the product's variance V, plain and
// weighted by w = 2 pi f and w^2: what the stds are made of.
struct SInfoSums {
    double m_fInfo = 0, m_fInfoW = 0, m_fInfoW2 = 0;
    double m_fSignal = 0, m_fSignalW2 = 0;
    double m_fProduct = 0, m_fProductW2 = 0;
};

struct SCoherence {
    CWork<double> m_Info;    // c of each bin
    CWork<double> m_Signal;  // g P of each bin (0 where none is seen)
    double m_fCoherence = 0; // over the bins holding at least 1/10 of the peak power
    // Whole band, per sample: r1 = P/N1, r2 = g^2 P/N2, snr = r1 r2/(1 + r1 + r2).
    double m_fInvSnr1 = 0, m_fInvSnr2 = 0, m_fSnr = 0;
    // 1/r1 + 1/r2 from the residual alone (exact at high SNR, where the split is not).
    double m_fInvSnrSum = 0;
    // M sum P_k^2 / (sum P_k)^2: 1 for a white signal, 1/b for a flat band b.
    double m_fPeakiness = 1;
    // Per bin, the variance of A conj(B) about its mean: (g P) R / g + N1 N2,
    // noise-only bins included (N1 N2 there); what an estimate that weighs
    // every bin alike is left with.
    CWork<double> m_Product;
    SInfoSums m_Sums;
};

SCoherence MeasureCoherence(const SSpectrumPair& a_Spectra, const SPath& a_Path);

// Signed frequency of bin a_k, cycles per sample: k/N for k < N/2, (k - N)/N
// above.
inline double BinFrequency(int a_k, int a_nFft) {
    return static_cast<double>(a_k < a_nFft / 2 ? a_k : a_k - a_nFft) / a_nFft;
}

} // namespace nalvor_analysis

#endif
