// Tracking: each block is compared with the line its course predicts, so that
// drift at a steady rate stays one course while a step (a quarter or half
// turn after a restart, a lost sample) stands out against the uncertainty of
// the block and of the prediction.
#include "block_sequence.h"

#include "circular.h"
#include "estimate_pipeline.h"
#include "line_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace nalvor_analysis {
namespace {

// Blocks of a course a prediction looks back on: enough to average the
// noise, few enough that a slowly changing rate is still a line.
constexpr int kLookBack = 8;
constexpr int kLeastToPredict = 2;
// A residual beyond this many sigmas is a jump: at Gaussian errors a steady
// course of a million blocks shows none. A delay step of any size beyond it
// is one too: a fraction of a sample, many stds large, is a path that changed.
constexpr double kJumpSigmas = 6.0;

struct SPrediction {
    double m_fValue, m_fVar, m_fOverdispersion;
};

// The look-back line's misfit, when it is one: its reduced chi-square above
// 1 + 3 of its standard deviations (sqrt(2/dof)). Widening by every chance
// excess of a chi-square of 6 degrees of freedom (max(1, chi2/dof)) made the
// threshold 6.5 sigma on average instead of 6.
double Misfit(const SLineFit& a_Fit) {
    if (a_Fit.m_nDof < 1)
        return 1.0;
    const double fReduced = a_Fit.m_fChi2 / a_Fit.m_nDof;
    return fReduced > 1.0 + 3.0 * std::sqrt(2.0 / a_Fit.m_nDof) ? fReduced : 1.0;
}

SPrediction PredictFrom(const double* a_pT, const double* a_pY, const double* a_pW, int a_nFirst, int a_nEnd,
                        double a_fT) {
    std::vector<SFitPoint> points;
    for (int i = a_nFirst; i < a_nEnd; ++i)
        points.push_back(SFitPoint{a_pT[i], a_pY[i], a_pW[i], 0});
    const SLineFit fit = FitCommonSlope(points.data(), points.size());
    return {fit.Predict(a_fT), fit.PredictVar(a_fT), Misfit(fit)};
}

// Whether a residual leaves the course: the block's variance and the
// prediction's, both widened by the line's misfit.
bool Leaves(double a_fResidual, double a_fStd, const SPrediction& a_P) {
    const double sd = std::sqrt(a_P.m_fOverdispersion * (a_fStd * a_fStd + a_P.m_fVar));
    return std::fabs(a_fResidual) > kJumpSigmas * sd;
}

void CheckSequence(const NalvorEstimate* a_pBlocks, const double* a_pTimes, int a_n) {
    if (!a_pBlocks || !a_pTimes)
        throw CEstimateError("null pointer");
    if (a_n < 1)
        throw CEstimateError("a sequence needs at least one block");
    for (int i = 0; i < a_n; ++i) {
        if (!std::isfinite(a_pTimes[i]) || (i > 0 && !(a_pTimes[i] > a_pTimes[i - 1])))
            throw CEstimateError("block times must be finite and strictly increasing");
        if (!std::isfinite(a_pBlocks[i].time) || !std::isfinite(a_pBlocks[i].phase))
            throw CEstimateError("a block's delay or phase is not finite");
    }
}

} // namespace

double InverseVariance(double a_fStd) {
    if (!std::isfinite(a_fStd) || a_fStd < 0)
        return 0.0;
    const double s = std::max(a_fStd, 1e-12);
    return 1.0 / (s * s);
}

void TrackBlocks(const NalvorEstimate* a_pBlocks, const double* a_pTimes, int a_n, NalvorTrackPoint* a_pOut) {
    CheckSequence(a_pBlocks, a_pTimes, a_n);
    if (!a_pOut)
        throw CEstimateError("null pointer");
    const auto n = static_cast<std::size_t>(a_n);
    std::vector<double> phase(n), delay(n), wPhase(n), wDelay(n);
    std::vector<NalvorTrackPoint> out(n, NalvorTrackPoint{});
    int courseStart = 0, course = 0;
    for (int i = 0; i < a_n; ++i) {
        const NalvorEstimate& b = a_pBlocks[i];
        NalvorTrackPoint& p = out[static_cast<std::size_t>(i)];
        const auto k = static_cast<std::size_t>(i);
        delay[k] = b.time;
        // A block whose path changed within it measured two paths: it
        // predicts nothing, and the course after it is a new one.
        const bool changed = (b.flags & NALVOR_FLAG_CHANGE_WITHIN) != 0;
        wPhase[k] = changed ? 0.0 : InverseVariance(b.phase_std);
        wDelay[k] = changed ? 0.0 : InverseVariance(b.time_std);
        if (changed && i > 0 && !(a_pBlocks[i - 1].flags & NALVOR_FLAG_CHANGE_WITHIN)) {
            courseStart = i;
            ++course;
        }
        const int first = std::max(courseStart, i - kLookBack);
        const bool enough = i - first >= kLeastToPredict;
        // A course whose blocks carry no weight predicts nothing (NaN).
        const SPrediction ph = enough ? PredictFrom(a_pTimes, phase.data(), wPhase.data(), first, i, a_pTimes[i])
                                      : SPrediction{NAN, NAN, 1.0};
        const SPrediction de = enough ? PredictFrom(a_pTimes, delay.data(), wDelay.data(), first, i, a_pTimes[i])
                                      : SPrediction{NAN, NAN, 1.0};
        if (std::isfinite(ph.m_fValue) && std::isfinite(ph.m_fVar)) {
            p.predicted = 1;
            p.phase_residual = WrapPhase(b.phase - ph.m_fValue);
            phase[k] = ph.m_fValue + p.phase_residual;
            p.phase_jump = !changed && Leaves(p.phase_residual, b.phase_std, ph) ? 1 : 0;
        } else {
            phase[k] = i == 0 ? b.phase : phase[k - 1] + WrapPhase(b.phase - a_pBlocks[i - 1].phase);
        }
        if (std::isfinite(de.m_fValue) && std::isfinite(de.m_fVar)) {
            p.delay_residual = b.time - de.m_fValue;
            p.delay_jump = !changed && Leaves(p.delay_residual, b.time_std, de) ? 1 : 0;
        }
        if (p.phase_jump || p.delay_jump) {
            courseStart = i;
            ++course;
        }
        p.course = course;
        p.phase_unwrapped = phase[k];
    }
    std::copy(out.begin(), out.end(), a_pOut);
}

} // namespace nalvor_analysis
