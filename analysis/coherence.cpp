#include "coherence.h"

#include "delay_ramp.h"

#include <algorithm>
#include <cmath>

namespace nalvor_analysis {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Per-bin powers with the path removed, x = Re(A conj(B) e^(-2 pi i f d) e^(i phi)),
// kept as running sums (entry k the sum over the bins below k), from which
// any mean over neighbouring bins takes two entries.
struct SBinPowers {
    CWork<double> m_Sa, m_Sb, m_X, m_R;
};

SBinPowers BinPowers(const SSpectrumPair& a_S, const SPath& a_Path) {
    const int nN = a_S.Bins();
    const CDelayRamp ramp(a_S.m_nOrder, a_Path.m_fTime);
    const cd path = a_Path.m_fGain * std::polar(1.0, a_Path.m_fPhase);
    const double fInvGain = 1.0 / a_Path.m_fGain;
    SBinPowers p;
    for (CWork<double>* v : {&p.m_Sa, &p.m_Sb, &p.m_X, &p.m_R}) {
        v->Resize(nN + 1);
        (*v)[0] = 0.0;
    }
    const int nL = ramp.BlockLength();
    const Ipp64fc* pA = a_S.m_A.data();
    const Ipp64fc* pB = a_S.m_B.data();
    double* pSa = p.m_Sa.data() + 1;
    double* pSb = p.m_Sb.data() + 1;
    double* pX = p.m_X.data() + 1;
    double* pR = p.m_R.data() + 1;
    double fSa = 0, fSb = 0, fX = 0, fR = 0; // the running sums, kept out of memory
    for (int q = 0; q < ramp.Blocks(); ++q) {
        const cd block = Mul(path, ramp.Block(q));
        for (int r = 0; r < nL; ++r) {
            const int k = q * nL + r;
            const cd a = Complex(pA[k]), b = Complex(pB[k]);
            const cd model = Mul(Mul(block, ramp.Within(r)), a); // the path applied to A
            const double dr = b.real() - model.real(), di = b.imag() - model.imag();
            pSa[k] = fSa += a.real() * a.real() + a.imag() * a.imag();
            pSb[k] = fSb += b.real() * b.real() + b.imag() * b.imag();
            pX[k] = fX += (b.real() * model.real() + b.imag() * model.imag()) * fInvGain;
            pR[k] = fR += dr * dr + di * di;
        }
    }
    return p;
}

// Sums over the band of SSpectrumPair::InBand, [0, top] and [N - top, N),
// from running sums.
double BandSum(const CWork<double>& a_Sums, int a_nTop, int a_nN) {
    return a_Sums[a_nTop + 1] + (a_Sums[a_nN] - a_Sums[a_nN - a_nTop]);
}

// Means over a window of bins centred on each bin, circularly (the spectrum
// of a complex signal wraps from +1/2 to -1/2), from running sums.
class CSmoothing {
public:
    // a_nWidth is a power of two, so that a mean is its sum times 1/width exactly.
    CSmoothing(int a_nBins, int a_nWidth) : m_nN(a_nBins), m_nWidth(a_nWidth), m_fScale(1.0 / a_nWidth) {}
    // Any bin, its window wrapping where it must.
    double At(const CWork<double>& a_Sums, int a_k) const {
        int lo = a_k - m_nWidth / 2, hi = lo + m_nWidth; // [lo, hi), indices taken modulo N
        double f = 0;
        if (lo < 0) {
            f += a_Sums[m_nN] - a_Sums[m_nN + lo];
            lo = 0;
        }
        if (hi > m_nN) {
            f += a_Sums[hi - m_nN];
            hi = m_nN;
        }
        return (f + a_Sums[hi] - a_Sums[lo]) * m_fScale;
    }
    // Bins from First() to below Last() have windows that do not wrap.
    int First() const { return m_nWidth / 2; }
    int Last() const { return m_nN - m_nWidth / 2; }
    double Inside(const double* a_pSums, int a_k) const {
        return (a_pSums[a_k + m_nWidth / 2] - a_pSums[a_k - m_nWidth / 2]) * m_fScale;
    }

private:
    int m_nN, m_nWidth;
    double m_fScale;
};

// Bins to average: enough that x is measured to about 1/sqrt(2 K C), C the
// whole-band coherence, a few per cent; at least 32, at most 1/16 of them.
int SmoothingWidth(const SBinPowers& a_P, int a_nFft) {
    const double fX = a_P.m_X[a_nFft];
    const double fC = fX > 0 ? fX * fX / (a_P.m_Sa[a_nFft] * a_P.m_Sb[a_nFft]) : 0.0;
    const int nMax = std::max(1, a_nFft / 16);
    int nWidth = 32;
    while (nWidth < nMax && nWidth * fC < 256.0)
        nWidth *= 2;
    return std::min(nWidth, nMax);
}

// What a bin holds once x and R are smoothed, and what it adds to the sums
// the stds are made of.
class CBinTerms {
public:
    CBinTerms(SCoherence& a_C, double a_fGain, double a_fN1N2)
        : m_C(a_C), m_fGain(a_fGain), m_fInvGain(1.0 / a_fGain), m_fN1N2(a_fN1N2) {}

    void Take(int a_k, double a_fX, double a_fR, double a_fW) {
        const double fSignal = a_fX > 0 ? a_fX : 0.0;
        const double fProduct = fSignal * m_fInvGain * a_fR + m_fN1N2;
        // c = x^2 / (x R / g + N1 N2), capped at 240 dB, so that sums over
        // the bins of noiseless captures stay finite; 0 without signal.
        double fInfo = 0.0;
        if (a_fX > 0)
            fInfo = fProduct > 0 ? std::min(a_fX * a_fX / fProduct, 1e24) : 1e24;
        m_C.m_Signal[a_k] = fSignal;
        m_C.m_Info[a_k] = fInfo;
        m_C.m_Product[a_k] = fProduct;
        m_fPeak = std::max(m_fPeak, a_fX);
        m_fSumX += fSignal;
        m_fSumX2 += fSignal * fSignal;
        SInfoSums& s = m_C.m_Sums;
        s.m_fInfo += fInfo;
        s.m_fInfoW += fInfo * a_fW;
        s.m_fInfoW2 += fInfo * a_fW * a_fW;
        s.m_fSignal += fSignal;
        s.m_fSignalW2 += fSignal * a_fW * a_fW;
        s.m_fProduct += fProduct;
        s.m_fProductW2 += fProduct * a_fW * a_fW;
    }
    double Peak() const { return m_fPeak; }
    double Peakiness(int a_nN) const { return m_fSumX > 0 ? a_nN * m_fSumX2 / (m_fSumX * m_fSumX) : 1.0; }

private:
    SCoherence& m_C;
    double m_fGain, m_fInvGain, m_fN1N2;
    double m_fPeak = 0, m_fSumX = 0, m_fSumX2 = 0;
};

// Every bin's terms: the windows that wrap at both ends, the rest without.
void TakeBins(const SBinPowers& a_P, const CSmoothing& a_Mean, int a_nN, CBinTerms& a_Terms) {
    const double fStep = kTwoPi / a_nN;
    const auto general = [&](int a_k) {
        a_Terms.Take(a_k, a_Mean.At(a_P.m_X, a_k), a_Mean.At(a_P.m_R, a_k),
                     fStep * (a_k < a_nN / 2 ? a_k : a_k - a_nN));
    };
    const int nFirst = std::min(a_Mean.First(), a_nN), nLast = std::max(a_Mean.Last(), nFirst);
    for (int k = 0; k < nFirst; ++k)
        general(k);
    const double* pX = a_P.m_X.data();
    const double* pR = a_P.m_R.data();
    const int nHalf = std::clamp(a_nN / 2, nFirst, nLast);
    for (int k = nFirst; k < nHalf; ++k)
        a_Terms.Take(k, a_Mean.Inside(pX, k), a_Mean.Inside(pR, k), fStep * k);
    for (int k = nHalf; k < nLast; ++k)
        a_Terms.Take(k, a_Mean.Inside(pX, k), a_Mean.Inside(pR, k), fStep * (k - a_nN));
    for (int k = nLast; k < a_nN; ++k)
        general(k);
}

} // namespace

SCoherence MeasureCoherence(const SSpectrumPair& a_Spectra, const SPath& a_Path) {
    const int nN = a_Spectra.Bins();
    SBinPowers p = BinPowers(a_Spectra, a_Path);
    const double g = a_Path.m_fGain;
    // Whole band but the bins next to Nyquist that the gain leaves out: the
    // noise of each capture, per bin.
    const int nTop = a_Spectra.m_nBandTop;
    const double fX = std::max(BandSum(p.m_X, nTop, nN), 0.0), fR = BandSum(p.m_R, nTop, nN);
    const int nIn = 2 * nTop + 1;
    const double fN1 = std::max(BandSum(p.m_Sa, nTop, nN) - fX / g, 0.0) / nIn;
    const double fN2 = std::max(BandSum(p.m_Sb, nTop, nN) - g * fX, 0.0) / nIn;
    SCoherence c;
    const double fP = fX / g; // signal energy over the band in capture 1's units
    c.m_fInvSnrSum = fP > 0 ? fR / (g * g * fP) : INFINITY;
    c.m_fInvSnr1 = fP > 0 ? fN1 * nIn / fP : INFINITY;
    c.m_fInvSnr2 = fP > 0 ? fN2 * nIn / (g * g * fP) : INFINITY;
    c.m_fSnr = fP > 0 ? 1.0 / (c.m_fInvSnrSum + c.m_fInvSnr1 * c.m_fInvSnr2) : 0.0;
    const CSmoothing mean(nN, SmoothingWidth(p, nN));
    for (CWork<double>* v : {&c.m_Signal, &c.m_Info, &c.m_Product})
        v->Resize(nN);
    CBinTerms terms(c, g, fN1 * fN2);
    TakeBins(p, mean, nN, terms);
    c.m_fPeakiness = terms.Peakiness(nN);
    // The occupied bins, x at a tenth of the peak or more, hold x in the signal.
    const double fPeak = terms.Peak(), fLeast = 0.1 * fPeak;
    double fOccX = 0, fOccA = 0, fOccB = 0;
    if (fPeak > 0)
        for (int k = 0; k < nN; ++k)
            if (c.m_Signal[k] >= fLeast) {
                fOccX += c.m_Signal[k];
                fOccA += mean.At(p.m_Sa, k);
                fOccB += mean.At(p.m_Sb, k);
            }
    c.m_fCoherence = fOccX > 0 ? std::min(1.0, fOccX * fOccX / (fOccA * fOccB)) : 0.0;
    return c;
}

} // namespace nalvor_analysis
