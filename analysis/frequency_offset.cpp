#include "frequency_offset.h"

#include "delay_ramp.h"
#include "spectrum_pair.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace nalvor_analysis {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Stretches: enough that the line loses little to them (K^2/(K^2 - 1)), few
// enough that each holds a phase well above its noise.
int Stretches(int a_nLength) { return a_nLength >= 8192 ? 16 : a_nLength >= 2048 ? 8 : 4; }

// N times both captures filtered by sqrt(c_k / |G_k|), the half of the delay
// fit's weight, capture 1 also delayed by d: inverse transforms through the
// forward one. Both captures filtered alike keep their product real wherever
// the paths agree, so that the stretches see no noise from the filter's own
// spread over their edges.
struct SFiltered {
    CWork<Ipp64fc> m_A, m_B;
};

SFiltered Filtered(const CFftPlan& a_Plan, const SSpectrumPair& a_S, const SCoherence& a_C, const CDelayRamp& a_Ramp) {
    const int nN = a_S.Bins();
    SFiltered f{CWork<Ipp64fc>(nN), CWork<Ipp64fc>(nN)};
    for (int k = 0; k < nN; ++k) {
        cd va(0, 0), vb(0, 0);
        if (a_C.m_Signal[k] > 0 && a_C.m_Info[k] > 0) {
            const double w = std::sqrt(a_C.m_Info[k] / a_C.m_Signal[k]);
            va = w * Mul(Complex(a_S.m_A[k]), a_Ramp.At(k));
            vb = w * Complex(a_S.m_B[k]);
        }
        f.m_A[k] = Ipp64fc{va.real(), -va.imag()};
        f.m_B[k] = Ipp64fc{vb.real(), -vb.imag()};
    }
    for (CWork<Ipp64fc>* x : {&f.m_A, &f.m_B}) {
        a_Plan.Forward(x->data());
        for (int k = 0; k < nN; ++k)
            (*x)[k].im = -(*x)[k].im;
    }
    return f;
}

struct SStretch {
    cd m_Z;  // sum of b conj(a) over the stretch
    cd m_Zd; // sum of b conj(a'), a' the derivative
    double m_fEa, m_fEb;
    double m_fSelf; // Re sum a conj(a'): what a stretch's ends put into m_Zd / m_Z without any delay
    double m_fT;    // its centre, weighted by the taper squared
    double m_fLen;  // samples it is worth, (sum w^2)^2 / sum w^4
};

// The signal's mean of w sin(w), w its angular frequency, under the
// filter's weight (w^2 for the exact derivative; sin(w) for the central
// difference that stands for it), from the part of the cross spectrum in
// phase with the path (signal only).
double MeanSquaredFrequency(const SSpectrumPair& a_S, const SCoherence& a_C, const SPath& a_Path,
                            const CDelayRamp& a_Ramp) {
    const int nN = a_S.Bins();
    const cd path = std::polar(1.0, a_Path.m_fPhase);
    const CDelayRamp unit(a_S.m_nOrder, -1.0); // e^(2 pi i f): its imaginary part is sin(w)
    double s0 = 0, s2 = 0;
    for (int k = 0; k < nN; ++k) {
        if (!(a_C.m_Signal[k] > 0 && a_C.m_Info[k] > 0))
            continue;
        const cd model = Mul(Mul(path, a_Ramp.At(k)), Complex(a_S.m_A[k]));
        const double x =
            (a_C.m_Info[k] / a_C.m_Signal[k]) * (a_S.m_B[k].re * model.real() + a_S.m_B[k].im * model.imag());
        const double w = kTwoPi * BinFrequency(k, nN);
        s0 += x;
        s2 += x * w * unit.At(k).imag();
    }
    return s0 > 0 ? s2 / s0 : 0.0;
}

} // namespace

SOffset MeasureOffset(const CTaperedSpectra& a_Spectra, const SSpectrumPair& a_S, const SCoherence& a_C,
                      const SPath& a_Path) {
    const SOverlap& o = a_Spectra.Pair();
    const CDelayRamp ramp(a_S.m_nOrder, a_Path.m_fTime);
    const SFiltered filtered = Filtered(a_Spectra.Plan(), a_S, a_C, ramp);
    const CWork<Ipp64fc>& a = filtered.m_A;
    const CWork<Ipp64fc>& b = filtered.m_B;
    const double fW2 = MeanSquaredFrequency(a_S, a_C, a_Path, ramp);
    const int nLast = o.m_nLength - 1;
    const int nK = Stretches(o.m_nLength);
    std::vector<SStretch> st(static_cast<std::size_t>(nK));
    for (int i = 0; i < nK; ++i) {
        const int m0 = static_cast<int>(static_cast<long long>(i) * o.m_nLength / nK);
        const int m1 = static_cast<int>(static_cast<long long>(i + 1) * o.m_nLength / nK);
        double zr = 0, zi = 0, dr = 0, di = 0, ea = 0, eb = 0, self = 0, s2 = 0, s4 = 0, st2 = 0;
        for (int m = m0; m < m1; ++m) {
            const double w = a_Spectra.WeightB(m, a_Path.m_fTime);
            // Capture 1's derivative as the central difference: 2 pi f
            // becomes sin(2 pi f), which the mean squared frequency allows
            // for; the taper is 0 at both ends, so nothing lies beyond them.
            const Ipp64fc next = m < nLast ? a[m + 1] : Ipp64fc{0, 0}, prev = m > 0 ? a[m - 1] : Ipp64fc{0, 0};
            const Ipp64fc dam{0.5 * (next.re - prev.re), 0.5 * (next.im - prev.im)};
            const double br = b[m].re, bi = b[m].im;
            zr += br * a[m].re + bi * a[m].im;
            zi += bi * a[m].re - br * a[m].im;
            dr += br * dam.re + bi * dam.im;
            di += bi * dam.re - br * dam.im;
            ea += a[m].re * a[m].re + a[m].im * a[m].im;
            eb += br * br + bi * bi;
            self += a[m].re * dam.re + a[m].im * dam.im;
            s2 += w * w;
            s4 += w * w * w * w;
            st2 += w * w * m;
        }
        st[static_cast<std::size_t>(i)] = SStretch{
            cd(zr, zi), cd(dr, di), ea, eb, self, s2 > 0 ? st2 / s2 : 0.5 * (m0 + m1), s4 > 0 ? s2 * s2 / s4 : 0.0};
    }
    // A first frequency from neighbouring stretches, free of wrapping, then
    // the weighted line through the phases that remain.
    cd turn(0, 0);
    for (std::size_t i = 1; i < st.size(); ++i)
        turn += st[i].m_Z * std::conj(st[i - 1].m_Z);
    const double fStep = (st.back().m_fT - st.front().m_fT) / (nK - 1);
    const double fFirst = std::arg(turn) / (kTwoPi * fStep);
    double sw = 0, swt = 0;
    cd mean(0, 0);
    for (SStretch& s : st) {
        s.m_Z *= std::polar(1.0, -kTwoPi * fFirst * s.m_fT);
        mean += s.m_Z;
        sw += s.m_fLen;
        swt += s.m_fLen * s.m_fT;
    }
    SOffset out;
    if (!(sw > 0) || !(std::abs(mean) > 0))
        return out;
    out.m_fCentre = swt / sw;
    double sxx = 0, sxy = 0;
    for (const SStretch& s : st) {
        const double x = s.m_fT - out.m_fCentre, y = std::arg(s.m_Z * std::conj(mean));
        sxx += s.m_fLen * x * x;
        sxy += s.m_fLen * x * y;
    }
    out.m_fCycles = fFirst + sxy / sxx / kTwoPi;
    SStretches& r = out.m_Stretches;
    r.m_fLength = o.m_nLength;
    for (std::size_t i = 0; i < st.size(); ++i) {
        const SStretch& s = st[i];
        r.m_T.push_back(s.m_fT);
        r.m_Len.push_back(s.m_fLen);
        r.m_Magnitude.push_back(std::abs(s.m_Z));
        // Unwrapped from stretch to stretch: a half turn part way through
        // is one step of pi, not phases scattered about +-pi.
        r.m_Phase.push_back(i == 0 ? std::arg(s.m_Z * std::conj(mean))
                                   : r.m_Phase.back() + std::arg(s.m_Z * std::conj(st[i - 1].m_Z)));
        const bool bDelay = fW2 > 0 && std::abs(s.m_Z) > 0 && s.m_fEa > 0;
        r.m_Delay.push_back(bDelay ? -((s.m_Zd / s.m_Z).real() - s.m_fSelf / s.m_fEa) / fW2 : 0.0);
        r.m_LnGain.push_back(s.m_fEa > 0 && s.m_fEb > 0 ? 0.5 * std::log(s.m_fEb / s.m_fEa) : 0.0);
    }
    out.m_fVarPerPhaseVar = a_S.m_fEffective / (kTwoPi * kTwoPi * sxx);
    out.m_bOk = std::isfinite(out.m_fCycles) && std::isfinite(out.m_fVarPerPhaseVar) && sxx > 0;
    return out;
}

} // namespace nalvor_analysis
