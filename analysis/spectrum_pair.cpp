#include "spectrum_pair.h"

#include "fft_plan.h"

#include <algorithm>
#include <cmath>

namespace nalvor_analysis {

SSpectrumPair TaperedSpectra(const SOverlap& a_Pair, const CTaper& a_Taper, double a_fShift, int a_nFft) {
    SSpectrumPair s;
    s.m_A.assign(static_cast<std::size_t>(a_nFft), cd(0, 0));
    s.m_B.assign(static_cast<std::size_t>(a_nFft), cd(0, 0));
    double fSumW2 = 0, fSumW4 = 0;
    for (int m = 0; m < a_Pair.m_nLength; ++m) {
        const double wa = a_Taper.At(m), wb = a_Taper.At(m - a_fShift);
        s.m_A[m] = wa * a_Pair.m_pA[m];
        s.m_B[m] = wb * a_Pair.m_pB[m];
        fSumW2 += wa * wa;
        fSumW4 += wa * wa * wa * wa;
    }
    s.m_fEffective = fSumW4 > 0 ? fSumW2 * fSumW2 / fSumW4 : 0.0;
    const CFftPlan plan(OrderAtLeast(a_nFft));
    plan.Forward(s.m_A);
    plan.Forward(s.m_B);
    const double fEdge = 0.5 - std::max(2.0 / a_Taper.Ramp(), 0.05);
    s.m_fEdge = fEdge;
    for (int k = 0; k < a_nFft; ++k)
        if (std::fabs(static_cast<double>(k < a_nFft / 2 ? k : k - a_nFft)) <= fEdge * a_nFft) {
            s.m_fEnergyA += std::norm(s.m_A[k]);
            s.m_fEnergyB += std::norm(s.m_B[k]);
        }
    return s;
}

} // namespace nalvor_analysis
