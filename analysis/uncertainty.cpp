#include "uncertainty.h"

#include <algorithm>
#include <cmath>

namespace nalvor_analysis {

namespace {

// e (2 + e) / (1 + e)^2 less its small-e form 2 e: what the noise energy
// itself adds at low SNR, where the split of the noise is well measured.
double NoiseEnergyExcess(double a_fInvSnr) {
    if (!std::isfinite(a_fInvSnr))
        return 1.0;
    const double e = a_fInvSnr;
    return e * (2.0 + e) / ((1.0 + e) * (1.0 + e)) - 2.0 * e;
}

// Times the effective length: the signal's own energy cancels from the ratio
// only as far as the two captures have equal SNR.
double LnGainVariance(const SCoherence& a_C) {
    const double e1 = a_C.m_fInvSnr1, e2 = a_C.m_fInvSnr2;
    const double fUnequal = 1.0 / (1.0 + e2) - 1.0 / (1.0 + e1);
    const double fNoise = 2.0 * a_C.m_fInvSnrSum + NoiseEnergyExcess(e1) + NoiseEnergyExcess(e2);
    return 0.25 * (a_C.m_fPeakiness * fUnequal * fUnequal + std::max(fNoise, 0.0));
}

} // namespace

SStd Uncertainty(const SCoherence& a_C, double a_fEffective) {
    const int nN = static_cast<int>(a_C.m_Info.size());
    const double s0 = a_C.m_Sums.m_fInfo, s1 = a_C.m_Sums.m_fInfoW, s2 = a_C.m_Sums.m_fInfoW2;
    SStd s;
    const double fScale = 2.0 * a_fEffective / nN;
    const double fDet = fScale * (s0 * s2 - s1 * s1);
    if (!(s0 > 0) || !(fDet > 0))
        return s;
    s.m_bInformed = true;
    s.m_fTime = std::sqrt(s0 / fDet);
    s.m_fPhase = std::sqrt(s2 / fDet);
    s.m_fLnGain = std::sqrt(LnGainVariance(a_C) / a_fEffective);
    return s;
}

SStd UniformUncertainty(const SCoherence& a_C, int a_n) {
    const int nN = static_cast<int>(a_C.m_Signal.size());
    const double sx = a_C.m_Sums.m_fSignal, sv = a_C.m_Sums.m_fProduct;
    const double swx = a_C.m_Sums.m_fSignalW2, swv = a_C.m_Sums.m_fProductW2;
    SStd s;
    if (!(sx > 0) || !(swx > 0))
        return s;
    s.m_bInformed = true;
    const double fScale = static_cast<double>(nN) / a_n;
    s.m_fTime = std::sqrt(fScale * swv / (2.0 * swx * swx));
    s.m_fPhase = std::sqrt(fScale * sv / (2.0 * sx * sx));
    s.m_fLnGain = std::sqrt(LnGainVariance(a_C) / a_n);
    return s;
}

} // namespace nalvor_analysis
