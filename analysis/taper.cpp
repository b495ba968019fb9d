#include "taper.h"

#include <algorithm>
#include <cmath>

namespace nalvor_analysis {

CTaper::CTaper(int a_nLength, int a_nRamp) : m_fLast(a_nLength - 1.0), m_nRamp(a_nRamp) {}

double CTaper::At(double a_fPos) const {
    const double fEdge = std::min(a_fPos, m_fLast - a_fPos);
    if (fEdge <= 0.0)
        return 0.0;
    if (fEdge >= m_nRamp)
        return 1.0;
    const double s = std::sin(1.5707963267948966 * fEdge / m_nRamp);
    return s * s;
}

int CTaper::RampFor(int a_nLength) { return std::clamp(a_nLength / 64, 8, 2048); }

} // namespace nalvor_analysis
