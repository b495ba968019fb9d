#include "spectrum_pair.h"

#include "phase_ramp.h"

#include <algorithm>
#include <cmath>

namespace nalvor_analysis {

namespace {

// The taper's weight at m moved by a_fShift; 1 without asking where it is flat.
double Weight(const CTaper& a_Taper, int a_m, double a_fShift) {
    return a_m >= a_Taper.FlatBegin() && a_m < a_Taper.FlatEnd() ? 1.0 : a_Taper.At(a_m - a_fShift);
}

} // namespace

CTaperedSpectra::CTaperedSpectra(const SOverlap& a_Pair)
    : m_Pair(a_Pair), m_Taper(a_Pair.m_nLength, CTaper::RampFor(a_Pair.m_nLength)),
      m_nOrder(OrderAtLeast(a_Pair.m_nLength)), m_Plan(m_nOrder) {
    m_Spectra.m_nOrder = m_nOrder;
    m_Spectra.m_fEdge = 0.5 - std::max(2.0 / m_Taper.Ramp(), 0.05);
    m_Spectra.m_nBandTop = static_cast<int>(std::floor(m_Spectra.m_fEdge * (1 << m_nOrder)));
}

void CTaperedSpectra::TakeA() {
    const int nFft = 1 << m_nOrder, nLength = m_Pair.m_nLength;
    m_Spectra.m_A.Resize(nFft);
    Ipp64fc* pA = m_Spectra.m_A.data();
    double fSumW2 = 0, fSumW4 = 0;
    for (int m = 0; m < nLength; ++m) {
        const double w = Weight(m_Taper, m, 0.0);
        pA[m] = Ipp64fc{w * m_Pair.m_pA[m].re, w * m_Pair.m_pA[m].im};
        fSumW2 += w * w;
        fSumW4 += w * w * w * w;
    }
    std::fill(pA + nLength, pA + nFft, Ipp64fc{0, 0});
    m_Spectra.m_fEffective = fSumW4 > 0 ? fSumW2 * fSumW2 / fSumW4 : 0.0;
    m_Plan.Forward(pA);
    m_Spectra.m_fEnergyA = 0;
    for (int k = 0; k < nFft; ++k)
        if (m_Spectra.InBand(k))
            m_Spectra.m_fEnergyA += std::norm(Complex(pA[k]));
    m_bHaveA = true;
}

const SSpectrumPair& CTaperedSpectra::Take(double a_fShift) {
    if (!m_bHaveA)
        TakeA();
    const int nFft = 1 << m_nOrder, nLength = m_Pair.m_nLength;
    m_Spectra.m_B.Resize(nFft);
    Ipp64fc* pB = m_Spectra.m_B.data();
    if (m_fCycles == 0.0) {
        for (int m = 0; m < nLength; ++m) {
            const double w = Weight(m_Taper, m, a_fShift);
            pB[m] = Ipp64fc{w * m_Pair.m_pB[m].re, w * m_Pair.m_pB[m].im};
        }
    } else {
        const CPhaseRamp ramp(-m_fCycles, m_fCentre, nLength);
        for (int m = 0; m < nLength; ++m) {
            const cd v = Mul(ramp.At(m), Complex(m_Pair.m_pB[m])) * Weight(m_Taper, m, a_fShift);
            pB[m] = Ipp64fc{v.real(), v.imag()};
        }
    }
    std::fill(pB + nLength, pB + nFft, Ipp64fc{0, 0});
    m_Plan.Forward(pB);
    m_Spectra.m_fEnergyB = 0;
    for (int k = 0; k < nFft; ++k)
        if (m_Spectra.InBand(k))
            m_Spectra.m_fEnergyB += std::norm(Complex(pB[k]));
    return m_Spectra;
}

} // namespace nalvor_analysis
