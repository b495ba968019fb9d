#include "coherence.h"

#include <algorithm>
#include <cmath>

namespace nalvor_analysis {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Per-bin powers with the path removed; x is Re(A conj(B) e^(-2 pi i f d) e^(i phi)).
struct SBinPowers {
    std::vector<double> m_Sa, m_Sb, m_X, m_R;
};

SBinPowers BinPowers(const SSpectrumPair& a_S, const SPath& a_Path) {
    const int nN = static_cast<int>(a_S.m_A.size());
    const std::vector<cd> ramp = DelayRamp(nN, a_Path.m_fTime);
    const cd rot = std::polar(1.0, a_Path.m_fPhase);
    SBinPowers p;
    p.m_Sa.resize(nN);
    p.m_Sb.resize(nN);
    p.m_X.resize(nN);
    p.m_R.resize(nN);
    for (int k = 0; k < nN; ++k) {
        const cd model = a_Path.m_fGain * rot * ramp[k] * a_S.m_A[k]; // the path applied to A
        p.m_Sa[k] = std::norm(a_S.m_A[k]);
        p.m_Sb[k] = std::norm(a_S.m_B[k]);
        p.m_X[k] = (a_S.m_B[k] * std::conj(model)).real() / a_Path.m_fGain;
        p.m_R[k] = std::norm(a_S.m_B[k] - model);
    }
    return p;
}

// Mean over a_nWidth bins centred on each bin, circularly (the spectrum of a
// complex signal wraps from +1/2 to -1/2).
void Smooth(std::vector<double>& a_X, int a_nWidth) {
    const int nN = static_cast<int>(a_X.size());
    const int h = a_nWidth / 2;
    std::vector<double> prefix(static_cast<std::size_t>(nN) + 1, 0.0);
    for (int k = 0; k < nN; ++k)
        prefix[k + 1] = prefix[k] + a_X[k];
    const auto window = [&](int a_lo, int a_hi) { // sum over [lo, hi), indices taken modulo N
        double f = 0;
        if (a_lo < 0) {
            f += prefix[nN] - prefix[nN + a_lo];
            a_lo = 0;
        }
        if (a_hi > nN) {
            f += prefix[a_hi - nN];
            a_hi = nN;
        }
        return f + prefix[a_hi] - prefix[a_lo];
    };
    for (int k = 0; k < nN; ++k)
        a_X[k] = window(k - h, k - h + a_nWidth) / a_nWidth;
}

double Sum(const std::vector<double>& a_X) {
    double f = 0;
    for (double v : a_X)
        f += v;
    return f;
}

// Bins to average: enough that x is measured to about 1/sqrt(2 K C), C the
// whole-band coherence, a few per cent; at least 32, at most 1/16 of them.
int SmoothingWidth(const SBinPowers& a_P, int a_nFft) {
    const double fX = Sum(a_P.m_X);
    const double fC = fX > 0 ? fX * fX / (Sum(a_P.m_Sa) * Sum(a_P.m_Sb)) : 0.0;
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

double BinFrequency(int a_k, int a_nFft) { return static_cast<double>(a_k < a_nFft / 2 ? a_k : a_k - a_nFft) / a_nFft; }

std::vector<cd> DelayRamp(int a_nFft, double a_fTime) {
    std::vector<cd> ramp(static_cast<std::size_t>(a_nFft));
    for (int k = 0; k < a_nFft; ++k)
        ramp[k] = std::polar(1.0, -kTwoPi * BinFrequency(k, a_nFft) * a_fTime);
    return ramp;
}

SCoherence MeasureCoherence(const SSpectrumPair& a_Spectra, const SPath& a_Path) {
    const int nN = static_cast<int>(a_Spectra.m_A.size());
    SBinPowers p = BinPowers(a_Spectra, a_Path);
    const double g = a_Path.m_fGain;
    // Whole band but the bins next to Nyquist that the gain leaves out: the
    // noise of each capture, per bin.
    double fSa = 0, fSb = 0, fX = 0, fR = 0;
    int nIn = 0;
    for (int k = 0; k < nN; ++k)
        if (std::fabs(BinFrequency(k, nN)) <= a_Spectra.m_fEdge) {
            fSa += p.m_Sa[k];
            fSb += p.m_Sb[k];
            fX += p.m_X[k];
            fR += p.m_R[k];
            ++nIn;
        }
    fX = std::max(fX, 0.0);
    const double fN1 = std::max(fSa - fX / g, 0.0) / nIn, fN2 = std::max(fSb - g * fX, 0.0) / nIn;

    SCoherence c;
    const double fP = fX / g; // signal energy over the band in capture 1's units
    c.m_fInvSnrSum = fP > 0 ? fR / (g * g * fP) : INFINITY;
    c.m_fInvSnr1 = fP > 0 ? fN1 * nIn / fP : INFINITY;
    c.m_fInvSnr2 = fP > 0 ? fN2 * nIn / (g * g * fP) : INFINITY;
    c.m_fSnr = fP > 0 ? 1.0 / (c.m_fInvSnrSum + c.m_fInvSnr1 * c.m_fInvSnr2) : 0.0;

    const int nWidth = SmoothingWidth(p, nN);
    for (std::vector<double>* v : {&p.m_Sa, &p.m_Sb, &p.m_X, &p.m_R})
        Smooth(*v, nWidth);
    c.m_Info.resize(nN);
    c.m_Signal.resize(nN);
    double fPeak = 0, fSumX = 0, fSumX2 = 0;
    for (int k = 0; k < nN; ++k) {
        fSumX += std::max(p.m_X[k], 0.0);
        fSumX2 += std::max(p.m_X[k], 0.0) * std::max(p.m_X[k], 0.0);
        c.m_Signal[k] = std::max(p.m_X[k], 0.0);
        c.m_Info[k] = Information(p.m_X[k], g, p.m_R[k], fN1 * fN2);
        fPeak = std::max(fPeak, p.m_X[k]);
    }
    c.m_fPeakiness = fSumX > 0 ? nN * fSumX2 / (fSumX * fSumX) : 1.0;
    double fOccX = 0, fOccA = 0, fOccB = 0;
    for (int k = 0; k < nN; ++k)
        if (p.m_X[k] >= 0.1 * fPeak && fPeak > 0) {
            fOccX += p.m_X[k];
            fOccA += p.m_Sa[k];
            fOccB += p.m_Sb[k];
        }
    c.m_fCoherence = fOccX > 0 ? std::min(1.0, fOccX * fOccX / (fOccA * fOccB)) : 0.0;
    return c;
}

} // namespace nalvor_analysis
