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

// Sums over the bins beside the per-bin terms, kept in registers: stores to
// the arrays might otherwise alias them.
struct SBinSums {
    SInfoSums m_Info;
    double m_fPeak = 0, m_fSumX2 = 0;
};

// What bins a_nFrom .. a_nTo - 1 hold once x and R are smoothed (a_Smooth(k)
// gives both), and what they add to the sums the stds are made of.
template <class TSmooth>
void TakeRange(SCoherence& a_C, int a_nFrom, int a_nTo, double a_fW0, double a_fStep, double a_fInvGain, double a_fN1N2,
               TSmooth a_Smooth, SBinSums& a_Sums) {
    double* const pSignal = a_C.m_Signal.data();
    double* const pInfo = a_C.m_Info.data();
    double* const pProduct = a_C.m_Product.data();
    SInfoSums s = a_Sums.m_Info;
    double fPeak = a_Sums.m_fPeak, fSumX2 = a_Sums.m_fSumX2;
    for (int k = a_nFrom; k < a_nTo; ++k) {
        double x, r;
        a_Smooth(k, x, r);
        const double w = a_fW0 + a_fStep * k;
        const double fSignal = x > 0 ? x : 0.0;
        const double fProduct = fSignal * a_fInvGain * r + a_fN1N2;
        // c = x^2 / (x R / g + N1 N2), capped at 240 dB, so that sums over
        // the bins of noiseless captures stay finite; 0 without signal.
        double fInfo = 0.0;
        if (x > 0)
            fInfo = fProduct > 0 ? std::min(x * x / fProduct, 1e24) : 1e24;
        pSignal[k] = fSignal;
        pInfo[k] = fInfo;
        pProduct[k] = fProduct;
        fPeak = std::max(fPeak, x);
        fSumX2 += fSignal * fSignal;
        s.m_fInfo += fInfo;
        s.m_fInfoW += fInfo * w;
        s.m_fInfoW2 += fInfo * w * w;
        s.m_fSignal += fSignal;
        s.m_fSignalW2 += fSignal * w * w;
        s.m_fProduct += fProduct;
        s.m_fProductW2 += fProduct * w * w;
    }
    a_Sums.m_Info = s;
    a_Sums.m_fPeak = fPeak;
    a_Sums.m_fSumX2 = fSumX2;
}

// Every bin's terms: the windows that wrap at both ends, the rest without;
// w = 2 pi f, f = k/N below N/2 and (k - N)/N from there.
SBinSums TakeBins(const SBinPowers& a_P, const CSmoothing& a_Mean, int a_nN, double a_fGain, double a_fN1N2,
                  SCoherence& a_C) {
    const double fStep = kTwoPi / a_nN, fInvGain = 1.0 / a_fGain, fNeg = -kTwoPi;
    const auto general = [&](int a_k, double& a_fX, double& a_fR) {
        a_fX = a_Mean.At(a_P.m_X, a_k);
        a_fR = a_Mean.At(a_P.m_R, a_k);
    };
    const double* pX = a_P.m_X.data();
    const double* pR = a_P.m_R.data();
    const auto inside = [&](int a_k, double& a_fX, double& a_fR) {
        a_fX = a_Mean.Inside(pX, a_k);
        a_fR = a_Mean.Inside(pR, a_k);
    };
    const int nHalf = a_nN / 2;
    const int nFirst = std::min(a_Mean.First(), nHalf), nLast = std::max(a_Mean.Last(), nHalf);
    SBinSums sums;
    TakeRange(a_C, 0, nFirst, 0.0, fStep, fInvGain, a_fN1N2, general, sums);
    TakeRange(a_C, nFirst, nHalf, 0.0, fStep, fInvGain, a_fN1N2, inside, sums);
    TakeRange(a_C, nHalf, nLast, fNeg, fStep, fInvGain, a_fN1N2, inside, sums);
    TakeRange(a_C, nLast, a_nN, fNeg, fStep, fInvGain, a_fN1N2, general, sums);
    return sums;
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
    const SBinSums sums = TakeBins(p, mean, nN, g, fN1 * fN2, c);
    c.m_Sums = sums.m_Info;
    const double fSumX = sums.m_Info.m_fSignal;
    c.m_fPeakiness = fSumX > 0 ? nN * sums.m_fSumX2 / (fSumX * fSumX) : 1.0;
    // The occupied bins, x at a tenth of the peak or more, hold x in the signal.
    const double fPeak = sums.m_fPeak, fLeast = 0.1 * fPeak;
    double fOccX = 0, fOccA = 0, fOccB = 0;
    const auto occupied = [&](int a_nFrom, int a_nTo, auto a_Mean) {
        for (int k = a_nFrom; k < a_nTo; ++k)
            if (c.m_Signal[k] >= fLeast) {
                fOccX += c.m_Signal[k];
                fOccA += a_Mean(p.m_Sa, k);
                fOccB += a_Mean(p.m_Sb, k);
            }
    };
    if (fPeak > 0) {
        const auto general = [&](const CWork<double>& a_Sums, int a_k) { return mean.At(a_Sums, a_k); };
        const auto inside = [&](const CWork<double>& a_Sums, int a_k) { return mean.Inside(a_Sums.data(), a_k); };
        const int nFirst = std::min(mean.First(), nN), nLast = std::max(mean.Last(), nFirst);
        occupied(0, nFirst, general);
        occupied(nFirst, nLast, inside);
        occupied(nLast, nN, general);
    }
    c.m_fCoherence = fOccX > 0 ? std::min(1.0, fOccX * fOccX / (fOccA * fOccB)) : 0.0;
    return c;
}

} // namespace nalvor_analysis
