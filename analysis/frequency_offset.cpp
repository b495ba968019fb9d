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

struct SStretch {
    cd m_Z;  // sum of b conj(a) over the stretch
    cd m_Zd; // sum of b conj(a'), a' the derivative
    double m_fEa, m_fEb;
    double m_fSelf; // Re sum a conj(a'): what a stretch's ends put into m_Zd / m_Z without any delay
    double m_fT;    // its centre, weighted by the taper squared
    double m_fLen;  // samples it is worth, (sum w^2)^2 / sum w^4
};

// c_k / |G_k|, the delay fit's weight of bin a_k: 0 where it holds no
// signal. Both tests are selections of values, so that the loops over the
// bins keep no branch.
inline double FitWeight(const SCoherence& a_C, int a_k) {
    const double fSignal = a_C.m_Signal[a_k], fInfo = a_C.m_Info[a_k];
    const double fRatio = fInfo / (fSignal > 0 ? fSignal : 1.0);
    return fSignal > 0 && fInfo > 0 ? fRatio : 0.0;
}

// N times both captures filtered by sqrt(c_k / |G_k|), the half of the delay
// fit's weight, capture 1 also delayed by d, left conjugated: they are
// brought back to the time domain through the forward transform, and the
// sums over the stretches take the conjugate into account. Both captures
// filtered alike keep their product real wherever the paths agree, so that
// the stretches see no noise from the filter's own spread over their edges.
//
// In the same pass, the signal's mean of w sin(w), w its angular frequency,
// under the filter's weight (w^2 for the exact derivative; sin(w) for the
// central difference that stands for it), from the part of the cross
// spectrum in phase with the path (signal only).
struct SFiltered {
    CWork<Ipp64fc> m_A, m_B; // conjugates of the filtered captures
    double m_fW2 = 0;        // the mean of w sin(w)
};

SFiltered Filtered(const CFftPlan& a_Plan, const SSpectrumPair& a_S, const SCoherence& a_C, const SPath& a_Path) {
    const int nN = a_S.Bins();
    const CDelayRamp ramp(a_S.m_nOrder, a_Path.m_fTime);
    const CDelayRamp unit(a_S.m_nOrder, -1.0); // e^(2 pi i f): its imaginary part is sin(w)
    const cd path = std::polar(1.0, a_Path.m_fPhase);
    const double fInvN = 1.0 / nN; // a power of two: j / N exactly
    const int nL = ramp.BlockLength();
    SFiltered f{CWork<Ipp64fc>(nN), CWork<Ipp64fc>(nN)};
    Ipp64fc* pA = f.m_A.data();
    Ipp64fc* pB = f.m_B.data();
    double s0 = 0, s2 = 0;
    for (int q = 0; q < ramp.Blocks(); ++q) {
        const cd block = ramp.Block(q), unitBlock = unit.Block(q);
        const int j0 = q * nL < nN / 2 ? q * nL : q * nL - nN; // signed index of the block's first bin
        for (int r = 0; r < nL; ++r) {
            const int k = q * nL + r;
            const double w = std::sqrt(FitWeight(a_C, k));
            const cd va = w * Mul(Complex(a_S.m_A[k]), Mul(block, ramp.Within(r)));
            const cd vb = w * Complex(a_S.m_B[k]);
            pA[k] = Ipp64fc{va.real(), -va.imag()};
            pB[k] = Ipp64fc{vb.real(), -vb.imag()};
            // c_k / |G_k| Re(B conj(path(A))), from the filtered bins.
            const cd model = Mul(path, va);
            const double x = vb.real() * model.real() + vb.imag() * model.imag();
            const cd u = unit.Within(r);
            const double fSin = unitBlock.real() * u.imag() + unitBlock.imag() * u.real();
            s0 += x;
            s2 += x * (kTwoPi * (static_cast<double>(j0 + r) * fInvN)) * fSin;
        }
    }
    f.m_fW2 = s0 > 0 ? s2 / s0 : 0.0;
    a_Plan.Forward(pA);
    a_Plan.Forward(pB);
    return f;
}

// Sums over samples of the two filtered captures, from them as the transform
// left them (conjugated): sum b conj(a), sum b conj(a'), the energies and
// Re sum a conj(a').
struct SProducts {
    double m_fZr = 0, m_fZi = 0, m_fDr = 0, m_fDi = 0, m_fEa = 0, m_fEb = 0, m_fSelf = 0;

    // a_A, a_B, a_D: conjugates of a[m], b[m] and (a[m+1] - a[m-1]) / 2.
    void Add(const Ipp64fc& a_A, const Ipp64fc& a_B, const Ipp64fc& a_D) {
        m_fZr += a_B.re * a_A.re + a_B.im * a_A.im;
        m_fZi += a_B.re * a_A.im - a_B.im * a_A.re;
        m_fDr += a_B.re * a_D.re + a_B.im * a_D.im;
        m_fDi += a_B.re * a_D.im - a_B.im * a_D.re;
        m_fEa += a_A.re * a_A.re + a_A.im * a_A.im;
        m_fEb += a_B.re * a_B.re + a_B.im * a_B.im;
        m_fSelf += a_A.re * a_D.re + a_A.im * a_D.im;
    }
};

// Capture 1's derivative as the central difference: 2 pi f becomes
// sin(2 pi f), which the mean squared frequency allows for; the taper is 0
// at both ends of the overlap, so nothing lies beyond them.
Ipp64fc EdgeDifference(const Ipp64fc* a_pA, int a_m, int a_nLast) {
    const Ipp64fc next = a_m < a_nLast ? a_pA[a_m + 1] : Ipp64fc{0, 0};
    const Ipp64fc prev = a_m > 0 ? a_pA[a_m - 1] : Ipp64fc{0, 0};
    return Ipp64fc{0.5 * (next.re - prev.re), 0.5 * (next.im - prev.im)};
}

// The products over samples a_m0 .. a_m1 - 1 of an overlap ending at a_nLast.
SProducts Products(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_m0, int a_m1, int a_nLast) {
    SProducts s;
    int lo = a_m0, hi = a_m1;
    if (lo == 0 && lo < hi) {
        s.Add(a_pA[0], a_pB[0], EdgeDifference(a_pA, 0, a_nLast));
        lo = 1;
    }
    const bool bLast = hi == a_nLast + 1 && lo < hi;
    if (bLast)
        --hi;
    for (int m = lo; m < hi; ++m) {
        const Ipp64fc next = a_pA[m + 1], prev = a_pA[m - 1];
        s.Add(a_pA[m], a_pB[m], Ipp64fc{0.5 * (next.re - prev.re), 0.5 * (next.im - prev.im)});
    }
    if (bLast)
        s.Add(a_pA[hi], a_pB[hi], EdgeDifference(a_pA, hi, a_nLast));
    return s;
}

// The taper's sums over samples a_m0 .. a_m1 - 1 of capture 2 at a residual
// delay a_fShift: of w^2, w^4 and w^2 m. Where it is flat they have closed
// forms.
struct STaperSums {
    double m_fS2 = 0, m_fS4 = 0, m_fSt2 = 0;
};

STaperSums TaperSums(const CTaperedSpectra& a_Spectra, int a_m0, int a_m1, double a_fShift) {
    STaperSums t;
    const CTaper::CShifted weights = a_Spectra.WeightsB(a_fShift);
    const auto ramp = [&](int a_lo, int a_hi) {
        for (int m = a_lo; m < a_hi; ++m) {
            const double w = weights.At(m);
            t.m_fS2 += w * w;
            t.m_fS4 += w * w * w * w;
            t.m_fSt2 += w * w * m;
        }
    };
    const int nFlat0 = std::clamp(a_Spectra.FlatBegin(), a_m0, a_m1);
    const int nFlat1 = std::clamp(a_Spectra.FlatEnd(), nFlat0, a_m1);
    ramp(a_m0, nFlat0);
    const long long nCount = nFlat1 - nFlat0;
    t.m_fS2 += static_cast<double>(nCount);
    t.m_fS4 += static_cast<double>(nCount);
    t.m_fSt2 += static_cast<double>(nCount * (nFlat0 + nFlat1 - 1) / 2);
    ramp(nFlat1, a_m1);
    return t;
}

} // namespace

SOffset MeasureOffset(const CTaperedSpectra& a_Spectra, const SSpectrumPair& a_S, const SCoherence& a_C,
                      const SPath& a_Path) {
    const SOverlap& o = a_Spectra.Pair();
    const SFiltered filtered = Filtered(a_Spectra.Plan(), a_S, a_C, a_Path);
    const double fW2 = filtered.m_fW2;
    const int nLast = o.m_nLength - 1;
    const int nK = Stretches(o.m_nLength);
    std::vector<SStretch> st(static_cast<std::size_t>(nK));
    for (int i = 0; i < nK; ++i) {
        const int m0 = static_cast<int>(static_cast<long long>(i) * o.m_nLength / nK);
        const int m1 = static_cast<int>(static_cast<long long>(i + 1) * o.m_nLength / nK);
        const SProducts p = Products(filtered.m_A.data(), filtered.m_B.data(), m0, m1, nLast);
        const STaperSums t = TaperSums(a_Spectra, m0, m1, a_Path.m_fTime);
        st[static_cast<std::size_t>(i)] = SStretch{cd(p.m_fZr, p.m_fZi),
                                                   cd(p.m_fDr, p.m_fDi),
                                                   p.m_fEa,
                                                   p.m_fEb,
                                                   p.m_fSelf,
                                                   t.m_fS2 > 0 ? t.m_fSt2 / t.m_fS2 : 0.5 * (m0 + m1),
                                                   t.m_fS4 > 0 ? t.m_fS2 * t.m_fS2 / t.m_fS4 : 0.0};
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
