#include "phase_ramp.h"

#include <cmath>

namespace nalvor_analysis {

CPhaseRamp::CPhaseRamp(double a_fCycles, double a_fCentre, int a_nLength) : m_nShift(0) {
    while ((1 << (2 * (m_nShift + 1))) <= a_nLength)
        ++m_nShift;
    const int nL = 1 << m_nShift, nBlocks = a_nLength / nL + 1;
    const double fTwoPi = 6.283185307179586;
    m_Within.resize(static_cast<std::size_t>(nL));
    for (int r = 0; r < nL; ++r)
        m_Within[static_cast<std::size_t>(r)] = std::polar(1.0, fTwoPi * a_fCycles * r);
    m_Block.resize(static_cast<std::size_t>(nBlocks));
    for (int q = 0; q < nBlocks; ++q)
        m_Block[static_cast<std::size_t>(q)] =
            std::polar(1.0, fTwoPi * a_fCycles * (static_cast<double>(q) * nL - a_fCentre));
}

} // namespace nalvor_analysis
