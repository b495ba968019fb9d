#include "delay_fit.h"

#include "circular.h"
#include "delay_ramp.h"
#include "nalvor_pi.h"

#include <cmath>

namespace nalvor_analysis {

namespace {

constexpr double kPi = NALVOR_PI;
constexpr int kMaxSteps = 30;

// Z(d) and its first two derivatives in d.
struct SSums {
    cd m_Z, m_Z1, m_Z2;
};

SSums Sums(const CWork<Ipp64fc>& a_U, int a_nOrder, double a_fTime) {
    const int nN = a_U.size();
    const double fInvN = 1.0 / nN; // a power of two: j / N exactly
    const CDelayRamp ramp(a_nOrder, a_fTime);
    const int nL = ramp.BlockLength();
    double z = 0, zi = 0, z1 = 0, z1i = 0, z2 = 0, z2i = 0;
    for (int q = 0; q < ramp.Blocks(); ++q) {
        const cd block = ramp.Block(q);
        const int j0 = q * nL < nN / 2 ? q * nL : q * nL - nN; // signed index of the block's first bin
        for (int r = 0; r < nL; ++r) {
            const int k = q * nL + r;
            const double w = 2.0 * kPi * (static_cast<double>(j0 + r) * fInvN);
            const cd t = Mul(Complex(a_U[k]), Mul(block, ramp.Within(r)));
            const double c = -w * w;
            z += t.real();
            zi += t.imag();
            z1 += w * t.imag(); // -i w t
            z1i -= w * t.real();
            z2 += c * t.real();
            z2i += c * t.imag();
        }
    }
    return SSums{cd(z, zi), cd(z1, z1i), cd(z2, z2i)};
}

CWork<Ipp64fc> WeightedCross(const SSpectrumPair& a_S, const SCoherence& a_C) {
    CWork<Ipp64fc> u(a_S.Bins());
    for (int k = 0; k < u.size(); ++k) {
        cd v(0, 0);
        if (a_C.m_Signal[k] > 0 && a_C.m_Info[k] > 0)
            v = (a_C.m_Info[k] / a_C.m_Signal[k]) * Complex(a_S.m_A[k]) * std::conj(Complex(a_S.m_B[k]));
        u[k] = Ipp64fc{v.real(), v.imag()};
    }
    return u;
}

} // namespace

SFit FitDelayPhase(const SSpectrumPair& a_Spectra, const SCoherence& a_Coherence, double a_fStart) {
    const CWork<Ipp64fc> u = WeightedCross(a_Spectra, a_Coherence);
    const int nOrder = a_Spectra.m_nOrder;
    SFit fit;
    double d = a_fStart;
    // Newton's method on |Z(d)|^2, whose peak is about a sample wide: from the
    // start, already within a small part of it, the steps shrink quadratically.
    for (int i = 0; i < kMaxSteps; ++i) {
        const SSums s = Sums(u, nOrder, d);
        const double f1 = 2.0 * (std::conj(s.m_Z) * s.m_Z1).real();
        const double f2 = 2.0 * (std::norm(s.m_Z1) + (std::conj(s.m_Z) * s.m_Z2).real());
        if (!(f2 < 0) || !std::isfinite(f1))
            return fit; // not at a maximum
        const double fStep = -f1 / f2;
        d += fStep;
        if (!(std::fabs(d - a_fStart) <= 0.5))
            return fit;
        if (std::fabs(fStep) <= 1e-12) {
            // Z at the new d to first order in a step this small: the second
            // order is below the rounding of Z itself.
            fit.m_fTime = d;
            fit.m_fPhase = WrapPhase(-std::arg(s.m_Z + fStep * s.m_Z1));
            fit.m_bOk = std::isfinite(fit.m_fPhase);
            return fit;
        }
    }
    return fit;
}

} // namespace nalvor_analysis
