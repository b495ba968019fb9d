#include "spectrum_pair.h"

#include "phase_ramp.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace nalvor_analysis {

namespace {

// The taper's flat middle within an overlap of a_nLength samples: [first, second).
std::pair<int, int> FlatPart(const CTaper& a_Taper, int a_nLength) {
    const int nFlat0 = std::clamp(a_Taper.FlatBegin(), 0, a_nLength);
    return {nFlat0, std::clamp(a_Taper.FlatEnd(), nFlat0, a_nLength)};
}

// a_f(m, w(m - a_fShift)) over the overlap, w the taper: the ramps apart
// from the flat middle, so that the loop over the middle asks nothing of it.
template <class F> void ForEachWeight(const CTaper& a_Taper, int a_nLength, double a_fShift, F a_f) {
    const auto [nFlat0, nFlat1] = FlatPart(a_Taper, a_nLength);
    const CTaper::CShifted taper = a_Taper.Shifted(a_fShift);
    for (int m = 0; m < nFlat0; ++m)
        a_f(m, taper.At(m));
    for (int m = nFlat0; m < nFlat1; ++m)
        a_f(m, 1.0);
    for (int m = nFlat1; m < a_nLength; ++m)
        a_f(m, taper.At(m));
}

// Samples the tapered overlap is worth, (sum w^2)^2 / sum w^4: the flat
// middle counts one a sample.
double Effective(const CTaper& a_Taper, int a_nLength) {
    const auto [nFlat0, nFlat1] = FlatPart(a_Taper, a_nLength);
    double fSumW2 = 0, fSumW4 = 0;
    const CTaper::CShifted taper = a_Taper.Shifted(0.0);
    const auto ramp = [&](int a_lo, int a_hi) {
        for (int m = a_lo; m < a_hi; ++m) {
            const double w = taper.At(m);
            fSumW2 += w * w;
            fSumW4 += w * w * w * w;
        }
    };
    ramp(0, nFlat0);
    fSumW2 += nFlat1 - nFlat0;
    fSumW4 += nFlat1 - nFlat0;
    ramp(nFlat1, a_nLength);
    return fSumW4 > 0 ? fSumW2 * fSumW2 / fSumW4 : 0.0;
}

// Zeros from a_nFrom to before a_nEnd, at the memory's speed.
void ZeroTail(Ipp64fc* a_p, int a_nFrom, int a_nEnd) {
    if (a_nEnd > a_nFrom)
        ippsZero_64fc(a_p + a_nFrom, a_nEnd - a_nFrom);
}

// The energy of the bins within the band: 0 .. top and N - top .. N - 1.
double BandEnergy(const Ipp64fc* a_p, int a_nFft, int a_nTop) {
    double f = 0;
    const int nLow = std::min(a_nTop, a_nFft - 1);
    for (int k = 0; k <= nLow; ++k)
        f += a_p[k].re * a_p[k].re + a_p[k].im * a_p[k].im;
    for (int k = std::max(a_nFft - a_nTop, nLow + 1); k < a_nFft; ++k)
        f += a_p[k].re * a_p[k].re + a_p[k].im * a_p[k].im;
    return f;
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
    ForEachWeight(m_Taper, nLength, 0.0, [&](int a_m, double a_fW) {
        pA[a_m] = Ipp64fc{a_fW * m_Pair.m_pA[a_m].re, a_fW * m_Pair.m_pA[a_m].im};
    });
    ZeroTail(pA, nLength, nFft);
    m_Spectra.m_fEffective = Effective(m_Taper, nLength);
    m_Plan.Forward(pA);
    m_Spectra.m_fEnergyA = BandEnergy(pA, nFft, m_Spectra.m_nBandTop);
    m_bHaveA = true;
}

const SSpectrumPair& CTaperedSpectra::Take(double a_fShift) {
    if (!m_bHaveA)
        TakeA();
    const int nFft = 1 << m_nOrder, nLength = m_Pair.m_nLength;
    m_Spectra.m_B.Resize(nFft);
    Ipp64fc* pB = m_Spectra.m_B.data();
    if (m_fCycles == 0.0) {
        ForEachWeight(m_Taper, nLength, a_fShift, [&](int a_m, double a_fW) {
            pB[a_m] = Ipp64fc{a_fW * m_Pair.m_pB[a_m].re, a_fW * m_Pair.m_pB[a_m].im};
        });
    } else {
        const CPhaseRamp ramp(-m_fCycles, m_fCentre, nLength);
        ForEachWeight(m_Taper, nLength, a_fShift, [&](int a_m, double a_fW) {
            const cd v = Mul(ramp.At(a_m), Complex(m_Pair.m_pB[a_m])) * a_fW;
            pB[a_m] = Ipp64fc{v.real(), v.imag()};
        });
    }
    ZeroTail(pB, nLength, nFft);
    m_Plan.Forward(pB);
    m_Spectra.m_fEnergyB = BandEnergy(pB, nFft, m_Spectra.m_nBandTop);
    return m_Spectra;
}

} // namespace nalvor_analysis
