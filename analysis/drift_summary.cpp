// The drift of one channel: rates from lines over all blocks that share one
// slope across courses, since a jump moves the offset of a path, not how
// fast it drifts.
#include "block_sequence.h"

#include "circular.h"
#include "estimate_pipeline.h"
#include "line_fit.h"

#include <cmath>
#include <limits>
#include <vector>

namespace nalvor_analysis {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct SRate {
    double m_fRate, m_fStd, m_fChi2;
};

SRate FitRate(const std::vector<SFitPoint>& a_Points) {
    const SLineFit fit = FitCommonSlope(a_Points.data(), a_Points.size());
    const double chi2 = fit.m_nDof > 0 ? fit.m_fChi2 / fit.m_nDof : kNaN;
    return {fit.m_fSlope, std::sqrt(fit.m_fSlopeVar * fit.Overdispersion()), chi2};
}

struct SMean {
    double m_fMean, m_fStd;
};

SMean WeightedMean(const double* a_pY, const double* a_pW, std::size_t a_n) {
    double sw = 0, swy = 0;
    for (std::size_t i = 0; i < a_n; ++i) {
        sw += a_pW[i];
        swy += a_pW[i] * a_pY[i];
    }
    if (!(sw > 0))
        return {kNaN, kNaN};
    double chi2 = 0;
    int used = 0;
    for (std::size_t i = 0; i < a_n; ++i) {
        const double r = a_pY[i] - swy / sw;
        chi2 += a_pW[i] * r * r;
        used += a_pW[i] > 0 ? 1 : 0;
    }
    const double over = used > 1 ? std::fmax(1.0, chi2 / (used - 1)) : 1.0;
    return {swy / sw, std::sqrt(over / sw)};
}

} // namespace

void SummarizeDrift(const NalvorEstimate* a_pBlocks, const double* a_pTimes, const NalvorTrackPoint* a_pTrack, int a_n,
                    NalvorDriftSummary* a_pOut) {
    if (!a_pBlocks || !a_pTimes || !a_pTrack || !a_pOut)
        throw CEstimateError("null pointer");
    // The same refusals as tracking, so that a summary never outlives them.
    std::vector<NalvorTrackPoint> check(static_cast<std::size_t>(a_n > 0 ? a_n : 0));
    TrackBlocks(a_pBlocks, a_pTimes, a_n, check.data());
    const auto n = static_cast<std::size_t>(a_n);
    std::vector<SFitPoint> phasePoints(n), delayPoints(n);
    std::vector<double> phases(n), wPhase(n), delays(n), wDelay(n), gains(n), wGain(n);
    NalvorDriftSummary s{};
    for (std::size_t i = 0; i < n; ++i) {
        const NalvorEstimate& b = a_pBlocks[i];
        const NalvorTrackPoint& p = a_pTrack[i];
        if (p.course < 0 || p.course >= a_n)
            throw CEstimateError("a track point's course is out of range");
        phases[i] = b.phase;
        wPhase[i] = InverseVariance(b.phase_std);
        delays[i] = b.time;
        wDelay[i] = InverseVariance(b.time_std);
        gains[i] = b.gain;
        wGain[i] = std::isfinite(b.gain) ? InverseVariance(b.gain_std) : 0.0;
        phasePoints[i] = SFitPoint{a_pTimes[i], p.phase_unwrapped, wPhase[i], p.course};
        delayPoints[i] = SFitPoint{a_pTimes[i], b.time, wDelay[i], p.course};
        s.phase_jumps += p.phase_jump ? 1 : 0;
        s.delay_jumps += p.delay_jump ? 1 : 0;
        s.courses = p.course + 1 > s.courses ? p.course + 1 : s.courses;
    }
    const SRate phase = FitRate(phasePoints), delay = FitRate(delayPoints);
    s.phase_rate = phase.m_fRate;
    s.phase_rate_std = phase.m_fStd;
    s.phase_chi2 = phase.m_fChi2;
    s.delay_rate = delay.m_fRate;
    s.delay_rate_std = delay.m_fStd;
    s.delay_chi2 = delay.m_fChi2;
    const SMean d = WeightedMean(delays.data(), wDelay.data(), n), g = WeightedMean(gains.data(), wGain.data(), n);
    s.delay_mean = d.m_fMean;
    s.delay_mean_std = d.m_fStd;
    s.gain_mean = g.m_fMean;
    s.gain_mean_std = g.m_fStd;
    const SCircularMean c = WeightedCircularMean(phases.data(), wPhase.data(), n);
    s.phase_mean = c.m_fMean;
    s.phase_resultant = c.m_fResultant;
    s.blocks = a_n;
    *a_pOut = s;
}

} // namespace nalvor_analysis
