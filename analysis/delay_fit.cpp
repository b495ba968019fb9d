#include "delay_fit.h"

#include "circular.h"
#include "delay_ramp.h"
#include "nalvor_pi.h"

#include <cmath>

namespace nalvor_analysis {

namespace {

constexpr double kPi = NALVOR_PI;
constexpr int kMaxSteps = 30;
// Samples: a Halley step this small leaves an error of about C s^3 in the
// delay, C about f4 / (6 f2) of |Z|^2, below 10 for any band (f4 / f2 is at
// most (2 pi)^2): 1e-11 at most, a part in 10^4 of the delay's std at 60 dB
// SNR and 2^20 samples.
constexpr double kLastStep = 1e-4;

// Z(d) and its first three derivatives in d.
struct SSums {
    cd m_Z, m_Z1, m_Z2, m_Z3;
};

SSums Sums(const CWork<Ipp64fc>& a_U, int a_nOrder, double a_fTime) {
    const int nN = a_U.size();
    const double fInvN = 1.0 / nN; // a power of two: j / N exactly
    const CDelayRamp ramp(a_nOrder, a_fTime);
    const int nL = ramp.BlockLength();
    double z = 0, zi = 0, z1 = 0, z1i = 0, z2 = 0, z2i = 0, z3 = 0, z3i = 0;
    for (int q = 0; q < ramp.Blocks(); ++q) {
        const cd block = ramp.Block(q);
        const int j0 = q * nL < nN / 2 ? q * nL : q * nL - nN; // signed index of the block's first bin
        for (int r = 0; r < nL; ++r) {
            const int k = q * nL + r;
            const double w = 2.0 * kPi * (static_cast<double>(j0 + r) * fInvN);
            const cd t = Mul(Complex(a_U[k]), Mul(block, ramp.Within(r)));
            const double c = -w * w, c3 = c * w;
            z += t.real();
            zi += t.imag();
            z1 += w * t.imag(); // -i w t
            z1i -= w * t.real();
            z2 += c * t.real();
            z2i += c * t.imag();
            z3 += c3 * t.imag(); // i w^3 t
            z3i -= c3 * t.real();
        }
    }
    return SSums{cd(z, zi), cd(z1, z1i), cd(z2, z2i), cd(z3, z3i)};
}

// c_k / |G_k| A_k conj(B_k); 0 where a bin holds no signal. The tests
// select values, so that the loop keeps no branch.
CWork<Ipp64fc> WeightedCross(const SSpectrumPair& a_S, const SCoherence& a_C) {
    CWork<Ipp64fc> u(a_S.Bins());
    for (int k = 0; k < u.size(); ++k) {
        const double fSignal = a_C.m_Signal[k], fInfo = a_C.m_Info[k];
        const double fRatio = fInfo / (fSignal > 0 ? fSignal : 1.0);
        const double w = fSignal > 0 && fInfo > 0 ? fRatio : 0.0;
        const cd v = w * Mul(Complex(a_S.m_A[k]), std::conj(Complex(a_S.m_B[k])));
        u[k] = Ipp64fc{v.real(), v.imag()};
    }
    return u;
}

// A step of Halley's method towards the maximum of |Z|^2 at s; false where
// s is not near a maximum. Newton's step where the third derivative would
// change it by much (far from the peak).
bool Step(const SSums& a_S, double* a_pStep, bool* a_pHalley) {
    const double f1 = 2.0 * (std::conj(a_S.m_Z) * a_S.m_Z1).real();
    const double f2 = 2.0 * (std::norm(a_S.m_Z1) + (std::conj(a_S.m_Z) * a_S.m_Z2).real());
    const double f3 = 2.0 * (3.0 * (std::conj(a_S.m_Z1) * a_S.m_Z2).real() + (std::conj(a_S.m_Z) * a_S.m_Z3).real());
    if (!(f2 < 0) || !std::isfinite(f1) || !std::isfinite(f3))
        return false;
    const double fNewton = -f1 / f2, fBend = 0.5 * fNewton * f3 / f2;
    *a_pHalley = std::fabs(fBend) <= 0.5;
    *a_pStep = *a_pHalley ? fNewton / (1.0 + fBend) : fNewton;
    return true;
}

} // namespace

SFit FitDelayPhase(const SSpectrumPair& a_Spectra, const SCoherence& a_Coherence, double a_fStart) {
    const CWork<Ipp64fc> u = WeightedCross(a_Spectra, a_Coherence);
    const int nOrder = a_Spectra.m_nOrder;
    SFit fit;
    double d = a_fStart;
    // Halley's method on the derivative of |Z(d)|^2, whose peak is about a
    // sample wide: from the start, already within a small part of it, the
    // steps shrink with their cube.
    for (int i = 0; i < kMaxSteps; ++i) {
        const SSums s = Sums(u, nOrder, d);
        double fStep = 0;
        bool bHalley = false;
        if (!Step(s, &fStep, &bHalley))
            return fit; // not at a maximum
        d += fStep;
        if (!(std::fabs(d - a_fStart) <= 0.5))
            return fit;
        if (bHalley && std::fabs(fStep) <= kLastStep) {
            // Z at the new d to third order in the step: the fourth, below
            // 1e-17 of Z, is under its rounding.
            const cd z = s.m_Z + fStep * (s.m_Z1 + 0.5 * fStep * (s.m_Z2 + fStep / 3.0 * s.m_Z3));
            fit.m_fTime = d;
            fit.m_fPhase = WrapPhase(-std::arg(z));
            fit.m_bOk = std::isfinite(fit.m_fPhase);
            return fit;
        }
    }
    return fit;
}

} // namespace nalvor_analysis
