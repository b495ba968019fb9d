#include "delay_ramp.h"

#include "coherence.h"

namespace nalvor_analysis {

namespace {
constexpr double kTwoPi = 6.283185307179586;
}

CDelayRamp::CDelayRamp(int a_nOrder, double a_fTime) : m_nShift(a_nOrder / 2) {
    const int nN = 1 << a_nOrder, nL = 1 << m_nShift;
    m_Within.resize(static_cast<std::size_t>(nL));
    for (int r = 0; r < nL; ++r)
        m_Within[static_cast<std::size_t>(r)] = std::polar(1.0, -kTwoPi * (static_cast<double>(r) / nN) * a_fTime);
    m_Block.resize(static_cast<std::size_t>(nN / nL));
    for (int q = 0; q < nN / nL; ++q)
        m_Block[static_cast<std::size_t>(q)] = std::polar(1.0, -kTwoPi * BinFrequency(q * nL, nN) * a_fTime);
}

} // namespace nalvor_analysis
