#include "change_within.h"

#include <cmath>
#include <cstddef>

namespace nalvor_analysis {

namespace {

constexpr double kChangeSigmas = 6.0;
constexpr double kFloor = 1e-6;        // rad, samples and ln gain: the refinement's noiseless floor
constexpr double kLeastPhaseStd = 0.5; // rad a stretch: above it, the phase is not tested

// Weighted least squares of y on the columns of a model (1, or 1 and t):
// the residual of v, for v = the values and v = a step.
class CModel {
public:
    CModel(const std::vector<double>& a_T, const std::vector<double>& a_W, bool a_bLine) : m_T(a_T), m_W(a_W) {
        double sw = 0, swt = 0;
        for (std::size_t i = 0; i < a_T.size(); ++i) {
            sw += a_W[i];
            swt += a_W[i] * a_T[i];
        }
        m_fMeanT = swt / sw;
        m_fSw = sw;
        m_bLine = a_bLine;
        for (std::size_t i = 0; i < a_T.size(); ++i)
            m_fStt += a_W[i] * (a_T[i] - m_fMeanT) * (a_T[i] - m_fMeanT);
    }

    std::vector<double> Residual(const std::vector<double>& a_V) const {
        double swv = 0, swtv = 0;
        for (std::size_t i = 0; i < a_V.size(); ++i) {
            swv += m_W[i] * a_V[i];
            swtv += m_W[i] * (m_T[i] - m_fMeanT) * a_V[i];
        }
        const double fLevel = swv / m_fSw, fSlope = m_bLine && m_fStt > 0 ? swtv / m_fStt : 0.0;
        std::vector<double> r(a_V.size());
        for (std::size_t i = 0; i < a_V.size(); ++i)
            r[i] = a_V[i] - fLevel - fSlope * (m_T[i] - m_fMeanT);
        return r;
    }

private:
    const std::vector<double>& m_T;
    const std::vector<double>& m_W;
    double m_fMeanT = 0, m_fSw = 0, m_fStt = 0;
    bool m_bLine = false;
};

struct SBest {
    double m_fChi2 = 0;
    std::size_t m_nAt = 0; // the first stretch after the step
};

// Each stretch's share of the whole overlap's information. A stretch of
// L_i samples whose signal is q_i times the overlap's mean (from its
// |sum b conj(a)| per sample) carries L_i c(q_i r), c(r) = r^2 / (1 + 2 r)
// the information of a sample at in-band SNR r on both captures, r from the
// measured coherence, c(r) = C / (1 - C): so that a signal that comes and
// goes within the capture (a burst) is not a change.
std::vector<double> Shares(const SStretches& a_S, double a_fCoherence) {
    const std::size_t n = a_S.m_T.size();
    const double c0 = a_fCoherence < 1.0 ? a_fCoherence / (1.0 - a_fCoherence) : 1e12;
    const double r = c0 + std::sqrt(c0 * c0 + c0);
    double fMag = 0, fLen = 0;
    for (std::size_t i = 0; i < n; ++i) {
        fMag += a_S.m_Magnitude[i];
        fLen += a_S.m_Len[i];
    }
    std::vector<double> share(n, 0.0);
    double fTotal = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double q = fMag > 0 && a_S.m_Len[i] > 0 ? (a_S.m_Magnitude[i] / a_S.m_Len[i]) / (fMag / fLen) : 0.0;
        share[i] = a_S.m_Len[i] * (q * r) * (q * r) / (1.0 + 2.0 * q * r);
        fTotal += share[i];
    }
    for (double& v : share)
        v = fTotal > 0 ? v / fTotal : 0.0;
    return share;
}

SBest LargestStep(const SStretches& a_S, const std::vector<double>& a_Share, const std::vector<double>& a_Y,
                  double a_fVar, bool a_bLine) {
    const std::size_t n = a_Y.size();
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i)
        w[i] = a_Share[i] > 0 ? 1.0 / (a_fVar / a_Share[i] + kFloor * kFloor) : 0.0;
    const CModel model(a_S.m_T, w, a_bLine);
    const std::vector<double> r = model.Residual(a_Y);
    SBest best;
    for (std::size_t at = 1; at < n; ++at) {
        std::vector<double> step(n);
        for (std::size_t i = at; i < n; ++i)
            step[i] = 1.0;
        const std::vector<double> h = model.Residual(step);
        double shr = 0, shh = 0;
        for (std::size_t i = 0; i < n; ++i) {
            shr += w[i] * h[i] * r[i];
            shh += w[i] * h[i] * h[i];
        }
        const double chi2 = shh > 0 ? shr * shr / shh : 0.0;
        if (chi2 > best.m_fChi2)
            best = SBest{chi2, at};
    }
    // Measured against the scatter that the step leaves when that exceeds
    // the stds: a quantity that wanders within the capture without a step
    // (a drift faster than the model's, an error the noise does not explain)
    // is not a change at one place.
    double rest = 0;
    for (std::size_t i = 0; i < n; ++i)
        rest += w[i] * r[i] * r[i];
    const int dof = static_cast<int>(n) - (a_bLine ? 3 : 2);
    if (dof > 0)
        best.m_fChi2 /= std::fmax(1.0, (rest - best.m_fChi2) / dof);
    return best;
}

} // namespace

SChange FindChange(const SStretches& a_S, double a_fPhaseVar, double a_fTimeVar, double a_fLnGainVar,
                   double a_fCoherence) {
    SChange c;
    const std::size_t n = a_S.m_T.size();
    if (n < 3)
        return c;
    const std::vector<double> share = Shares(a_S, a_fCoherence);
    // Phases unwrapped from stretch to stretch hold only while a stretch's
    // phase is well below a turn from its neighbour's.
    double fLeast = share[0];
    for (double v : share)
        fLeast = std::fmin(fLeast, v);
    const bool bPhase = fLeast > 0 && a_fPhaseVar / fLeast < kLeastPhaseStd * kLeastPhaseStd;
    const SBest tests[] = {bPhase ? LargestStep(a_S, share, a_S.m_Phase, a_fPhaseVar, true) : SBest{},
                           LargestStep(a_S, share, a_S.m_Delay, a_fTimeVar, true),
                           LargestStep(a_S, share, a_S.m_LnGain, a_fLnGainVar, false)};
    SBest best;
    for (const SBest& t : tests)
        if (t.m_fChi2 > best.m_fChi2)
            best = t;
    c.m_fSigmas = std::sqrt(best.m_fChi2);
    c.m_bFound = std::isfinite(c.m_fSigmas) && c.m_fSigmas > kChangeSigmas;
    c.m_fAt = a_S.m_fLength * static_cast<double>(best.m_nAt) / static_cast<double>(n);
    return c;
}

} // namespace nalvor_analysis
