#include "coherence.h"

#include "delay_ramp.h"

#include <algorithm>
#include <cmath>

namespace nalvor_analysis {

namespace {

// Per-bin powers with the path removed, x = Re(A conj(B) e^(-2 pi i f d) e^(i phi)),
// kept as running sums (entry k the sum over the bins below k), from which
// any mean over neighbouring bins takes two entries; with their sums over
// the band, taken in the same pass.
struct SBinPowers {
    CWork<double> m_Sa, m_Sb, m_X, m_R;
    double m_fBandSa = 0, m_fBandSb = 0, m_fBandX = 0, m_fBandR = 0;
    int m_nBand = 0;
};

SBinPowers BinPowers(const SSpectrumPair& a_S, const SPath& a_Path) {
    const int nN = a_S.Bins();
    const CDelayRamp ramp(a_S.m_nOrder, a_Path.m_fTime);
    const cd path = a_Path.m_fGain * std::polar(1.0, a_Path.m_fPhase);
    SBinPowers p;
    for (CWork<double>* v : {&p.m_Sa, &p.m_Sb, &p.m_X, &p.m_R}) {
        v->Resize(nN + 1);
        (*v)[0] = 0.0;
    }
    const int nL = ramp.BlockLength();
    double fSa = 0, fSb = 0, fX = 0, fR = 0; // the running sums, kept out of memory
    for (int q = 0; q < ramp.Blocks(); ++q) {
        const cd block = ramp.Block(q);
        for (int r = 0; r < nL; ++r) {
            const int k = q * nL + r;
            const cd a = Complex(a_S.m_A[k]), b = Complex(a_S.m_B[k]);
            const cd model = Mul(Mul(path, Mul(block, ramp.Within(r))), a); // the path applied to A
            const double sa = std::norm(a), sb = std::norm(b);
            const double x = (b.real() * model.real() + b.imag() * model.imag()) / a_Path.m_fGain;
            const double res = std::norm(b - model);
            p.m_Sa[k + 1] = fSa += sa;
            p.m_Sb[k + 1] = fSb += sb;
            p.m_X[k + 1] = fX += x;
            p.m_R[k + 1] = fR += res;
            if (a_S.InBand(k)) {
                p.m_fBandSa += sa;
                p.m_fBandSb += sb;
                p.m_fBandX += x;
                p.m_fBandR += res;
                ++p.m_nBand;
            }
        }
    }
    return p;
}

// Means over a window of bins centred on each bin, circularly (the spectrum
// of a complex signal wraps from +1/2 to -1/2), from running sums.
class CSmoothing {
public:
    // a_nWidth is a power of two, so that a mean is its sum times 1/width exactly.
    CSmoothing(int a_nBins, int a_nWidth) : m_nN(a_nBins), m_nWidth(a_nWidth), m_fScale(1.0 / a_nWidth) {}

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

// c of a bin from x = g P, its residual power and N1 N2.
double Information(double a_fX, double a_fGain, double a_fR, double a_fN1N2) {
    if (!(a_fX > 0))
        return 0.0;
    const double fDen = a_fX / a_fGain * a_fR + a_fN1N2;
    // Capped at 240 dB, so that sums over the bins of noiseless captures stay finite.
    return fDen > 0 ? std::min(a_fX * a_fX / fDen, 1e24) : 1e24;
}

} // namespace

SCoherence MeasureCoherence(const SSpectrumPair& a_Spectra, const SPath& a_Path) {
    const int nN = a_Spectra.Bins();
    SBinPowers p = BinPowers(a_Spectra, a_Path);
    const double g = a_Path.m_fGain;
    // Whole band but the bins next to Nyquist that the gain leaves out: the
    // noise of each capture, per bin.
    const double fX = std::max(p.m_fBandX, 0.0), fR = p.m_fBandR;
    const int nIn = p.m_nBand;
    const double fN1 = std::max(p.m_fBandSa - fX / g, 0.0) / nIn, fN2 = std::max(p.m_fBandSb - g * fX, 0.0) / nIn;

    SCoherence c;
    const double fP = fX / g; // signal energy over the band in capture 1's units
    c.m_fInvSnrSum = fP > 0 ? fR / (g * g * fP) : INFINITY;
    c.m_fInvSnr1 = fP > 0 ? fN1 * nIn / fP : INFINITY;
    c.m_fInvSnr2 = fP > 0 ? fN2 * nIn / (g * g * fP) : INFINITY;
    c.m_fSnr = fP > 0 ? 1.0 / (c.m_fInvSnrSum + c.m_fInvSnr1 * c.m_fInvSnr2) : 0.0;

    const CSmoothing mean(nN, SmoothingWidth(p, nN));
    c.m_Signal.Resize(nN);
    c.m_Info.Resize(nN);
    c.m_Product.Resize(nN);
    double fPeak = 0, fSumX = 0, fSumX2 = 0;
    for (int k = 0; k < nN; ++k) {
        const double x = mean.At(p.m_X, k), fSignal = std::max(x, 0.0);
        fSumX += fSignal;
        fSumX2 += fSignal * fSignal;
        fPeak = std::max(fPeak, x);
        c.m_Signal[k] = fSignal;
        const double fRk = mean.At(p.m_R, k);
        c.m_Info[k] = Information(x, g, fRk, fN1 * fN2);
        c.m_Product[k] = fSignal / g * fRk + fN1 * fN2;
    }
    c.m_fPeakiness = fSumX > 0 ? nN * fSumX2 / (fSumX * fSumX) : 1.0;
    // The occupied bins, x at a tenth of the peak or more, hold x in the signal.
    double fOccX = 0, fOccA = 0, fOccB = 0;
    for (int k = 0; k < nN; ++k)
        if (c.m_Signal[k] >= 0.1 * fPeak && fPeak > 0) {
            fOccX += c.m_Signal[k];
            fOccA += mean.At(p.m_Sa, k);
            fOccB += mean.At(p.m_Sb, k);
        }
    c.m_fCoherence = fOccX > 0 ? std::min(1.0, fOccX * fOccX / (fOccA * fOccB)) : 0.0;
    return c;
}

} // namespace nalvor_analysis
