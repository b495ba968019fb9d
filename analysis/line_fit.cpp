#include "line_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace nalvor_analysis {

double SLineFit::Overdispersion() const { return m_nDof > 0 ? std::max(1.0, m_fChi2 / m_nDof) : 1.0; }

double SLineFit::PredictVar(double a_fT) const {
    const double d = a_fT - m_fMeanT;
    return m_fLevelVar + d * d * m_fSlopeVar;
}

SLineFit FitCommonSlope(const SFitPoint* a_pPoints, std::size_t a_n) {
    int groups = 0;
    for (std::size_t i = 0; i < a_n; ++i)
        groups = std::max(groups, a_pPoints[i].m_nGroup + 1);
    // Centring each group on its weighted means removes its offset and keeps
    // the sums well conditioned at any time origin.
    std::vector<double> sw(static_cast<std::size_t>(groups)), st(sw.size()), sy(sw.size());
    std::vector<int> used(sw.size());
    for (std::size_t i = 0; i < a_n; ++i) {
        const SFitPoint& p = a_pPoints[i];
        if (!(p.m_fWeight > 0))
            continue;
        const auto g = static_cast<std::size_t>(p.m_nGroup);
        sw[g] += p.m_fWeight;
        st[g] += p.m_fWeight * p.m_fT;
        sy[g] += p.m_fWeight * p.m_fY;
        ++used[g];
    }
    double stt = 0, sty = 0;
    int points = 0, offsets = 0;
    for (std::size_t i = 0; i < a_n; ++i) {
        const SFitPoint& p = a_pPoints[i];
        if (!(p.m_fWeight > 0))
            continue;
        const auto g = static_cast<std::size_t>(p.m_nGroup);
        const double dt = p.m_fT - st[g] / sw[g], dy = p.m_fY - sy[g] / sw[g];
        stt += p.m_fWeight * dt * dt;
        sty += p.m_fWeight * dt * dy;
        ++points;
    }
    for (int u : used)
        offsets += u > 0 ? 1 : 0;
    SLineFit fit;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    fit.m_fSlope = stt > 0 ? sty / stt : nan;
    fit.m_fSlopeVar = stt > 0 ? 1.0 / stt : nan;
    fit.m_nDof = points - offsets - 1;
    for (std::size_t i = 0; i < a_n && stt > 0; ++i) {
        const SFitPoint& p = a_pPoints[i];
        if (!(p.m_fWeight > 0))
            continue;
        const auto g = static_cast<std::size_t>(p.m_nGroup);
        const double r = p.m_fY - sy[g] / sw[g] - fit.m_fSlope * (p.m_fT - st[g] / sw[g]);
        fit.m_fChi2 += p.m_fWeight * r * r;
    }
    if (groups == 1 && sw[0] > 0) {
        fit.m_fMeanT = st[0] / sw[0];
        fit.m_fLevel = sy[0] / sw[0];
        fit.m_fLevelVar = 1.0 / sw[0];
    }
    return fit;
}

std::vector<double> SlopeCoefficients(const SFitPoint* a_pPoints, std::size_t a_n) {
    int groups = 0;
    for (std::size_t i = 0; i < a_n; ++i)
        groups = std::max(groups, a_pPoints[i].m_nGroup + 1);
    std::vector<double> sw(static_cast<std::size_t>(groups)), st(sw.size()), c(a_n, 0.0);
    for (std::size_t i = 0; i < a_n; ++i)
        if (a_pPoints[i].m_fWeight > 0) {
            sw[static_cast<std::size_t>(a_pPoints[i].m_nGroup)] += a_pPoints[i].m_fWeight;
            st[static_cast<std::size_t>(a_pPoints[i].m_nGroup)] += a_pPoints[i].m_fWeight * a_pPoints[i].m_fT;
        }
    double stt = 0;
    for (std::size_t i = 0; i < a_n; ++i) {
        const SFitPoint& p = a_pPoints[i];
        if (!(p.m_fWeight > 0))
            continue;
        const auto g = static_cast<std::size_t>(p.m_nGroup);
        const double dt = p.m_fT - st[g] / sw[g];
        c[i] = p.m_fWeight * dt;
        stt += p.m_fWeight * dt * dt;
    }
    for (double& v : c)
        v = stt > 0 ? v / stt : 0.0;
    return c;
}

} // namespace nalvor_analysis
