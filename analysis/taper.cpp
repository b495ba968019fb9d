#include "taper.h"

#include <algorithm>
#include <cmath>

namespace nalvor_analysis {

namespace {
constexpr double kHalfPi = 1.5707963267948966;
}

CTaper::CTaper(int a_nLength, int a_nRamp) : m_fLast(a_nLength - 1.0), m_nRamp(a_nRamp) {
    for (int j = 0; j <= a_nRamp + 1; ++j) {
        m_Sin.push_back(std::sin(kHalfPi * j / a_nRamp));
        m_Cos.push_back(std::cos(kHalfPi * j / a_nRamp));
    }
}

double CTaper::At(double a_fPos) const {
    const double fEdge = std::min(a_fPos, m_fLast - a_fPos);
    if (fEdge <= 0.0)
        return 0.0;
    if (fEdge >= m_nRamp)
        return 1.0;
    const double s = std::sin(kHalfPi * fEdge / m_nRamp);
    return s * s;
}

CTaper::CShifted::CShifted(const CTaper& a_Taper, double a_fShift)
    : m_Taper(a_Taper), m_fShift(a_fShift), m_fCos(std::cos(kHalfPi * a_fShift / a_Taper.m_nRamp)),
      m_fSin(std::sin(kHalfPi * a_fShift / a_Taper.m_nRamp)) {}

// On the rising side the edge is j - shift, on the falling side j + shift,
// j whole: sin of the sum of two angles.
double CTaper::CShifted::At(int a_m) const {
    const double fPos = a_m - m_fShift, fLast = m_Taper.m_fLast;
    const double fEdge = std::min(fPos, fLast - fPos);
    if (fEdge <= 0.0)
        return 0.0;
    if (fEdge >= m_Taper.m_nRamp)
        return 1.0;
    const bool bRising = fPos <= fLast - fPos;
    const int j = bRising ? a_m : static_cast<int>(fLast) - a_m;
    if (j < 0 || j >= static_cast<int>(m_Taper.m_Sin.size()))
        return m_Taper.At(fPos); // a shift beyond a sample
    const double fSin = m_Taper.m_Sin[static_cast<std::size_t>(j)], fCos = m_Taper.m_Cos[static_cast<std::size_t>(j)];
    const double s = bRising ? fSin * m_fCos - fCos * m_fSin : fSin * m_fCos + fCos * m_fSin;
    return s * s;
}

int CTaper::RampFor(int a_nLength) { return std::clamp(a_nLength / 64, 8, 2048); }

} // namespace nalvor_analysis
