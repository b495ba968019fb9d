#include "delay_fit.h"

#include "circular.h"

#include <cmath>

namespace nalvor_analysis {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kMaxSteps = 30;

// Z(d) and its first two derivatives in d.
struct SSums {
    cd m_Z, m_Z1, m_Z2;
};

SSums Sums(const std::vector<cd>& a_U, double a_fTime) {
    const int nN = static_cast<int>(a_U.size());
    const std::vector<cd> ramp = DelayRamp(nN, a_fTime);
    SSums s{};
    for (int k = 0; k < nN; ++k) {
        const double w = 2.0 * kPi * BinFrequency(k, nN);
        const cd t = a_U[k] * ramp[k];
        s.m_Z += t;
        s.m_Z1 += cd(0, -w) * t;
        s.m_Z2 += -w * w * t;
    }
    return s;
}

std::vector<cd> WeightedCross(const SSpectrumPair& a_S, const SCoherence& a_C) {
    std::vector<cd> u(a_S.m_A.size(), cd(0, 0));
    for (std::size_t k = 0; k < u.size(); ++k)
        if (a_C.m_Signal[k] > 0 && a_C.m_Info[k] > 0)
            u[k] = (a_C.m_Info[k] / a_C.m_Signal[k]) * a_S.m_A[k] * std::conj(a_S.m_B[k]);
    return u;
}

} // namespace

SFit FitDelayPhase(const SSpectrumPair& a_Spectra, const SCoherence& a_Coherence, double a_fStart) {
    const std::vector<cd> u = WeightedCross(a_Spectra, a_Coherence);
    SFit fit;
    double d = a_fStart;
    // Newton's method on |Z(d)|^2, whose peak is about a sample wide: from the
    // start, already within a small part of it, the steps shrink quadratically.
    for (int i = 0; i < kMaxSteps; ++i) {
        const SSums s = Sums(u, d);
        const double f1 = 2.0 * (std::conj(s.m_Z) * s.m_Z1).real();
        const double f2 = 2.0 * (std::norm(s.m_Z1) + (std::conj(s.m_Z) * s.m_Z2).real());
        if (!(f2 < 0) || !std::isfinite(f1))
            return fit; // not at a maximum
        const double fStep = -f1 / f2;
        d += fStep;
        if (!(std::fabs(d - a_fStart) <= 0.5))
            return fit;
        if (std::fabs(fStep) <= 1e-12) {
            fit.m_fTime = d;
            fit.m_fPhase = WrapPhase(-std::arg(Sums(u, d).m_Z));
            fit.m_bOk = std::isfinite(fit.m_fPhase);
            return fit;
        }
    }
    return fit;
}

} // namespace nalvor_analysis
