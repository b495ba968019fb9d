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

// Blocks that share samples share the noise in them: block i used L_i
// samples about its centre, and blocks i and j, whose centres lie D samples
// apart, share S = min(L_i, L_j, (L_i + L_j)/2 - D) of them when that is
// positive. An estimate is an even sum over the samples it used (its taper
// is flat but for its ends), so the errors of the two correlate by
// S / sqrt(L_i L_j).
class CSharedSamples {
public:
    // a_fSamplesPerUnit 0: the blocks share none.
    CSharedSamples(const NalvorEstimate* a_pBlocks, const double* a_pTimes, std::size_t a_n, double a_fSamplesPerUnit)
        : m_pBlocks(a_pBlocks), m_pTimes(a_pTimes), m_n(a_n), m_fPerUnit(a_fSamplesPerUnit) {
        for (std::size_t i = 0; i < a_n; ++i)
            m_fLongest = std::fmax(m_fLongest, a_pBlocks[i].samples_used);
    }

    bool Any() const { return m_fPerUnit > 0; }

    // The variance of sum_i c_i y_i, y_i of variance 1/w_i.
    double Var(const std::vector<double>& a_C, const std::vector<double>& a_W) const {
        double var = 0;
        for (std::size_t i = 0; i < m_n; ++i) {
            if (!(a_W[i] > 0) || a_C[i] == 0)
                continue;
            const double li = m_pBlocks[i].samples_used, si = 1.0 / std::sqrt(a_W[i]);
            var += a_C[i] * a_C[i] * si * si;
            for (std::size_t j = i + 1; j < m_n; ++j) {
                const double d = (m_pTimes[j] - m_pTimes[i]) * m_fPerUnit;
                if (d >= 0.5 * (li + m_fLongest))
                    break; // times increase: no later block reaches back to i
                if (!(a_W[j] > 0) || a_C[j] == 0)
                    continue;
                const double lj = m_pBlocks[j].samples_used;
                const double shared = std::fmin(std::fmin(li, lj), 0.5 * (li + lj) - d);
                if (shared > 0 && li > 0 && lj > 0)
                    var += 2.0 * a_C[i] * a_C[j] * si / std::sqrt(a_W[j]) * shared / std::sqrt(li * lj);
            }
        }
        return var;
    }

private:
    const NalvorEstimate* m_pBlocks;
    const double* m_pTimes;
    std::size_t m_n;
    double m_fPerUnit, m_fLongest = 0;
};

struct SRate {
    double m_fRate, m_fStd, m_fChi2;
};

SRate FitRate(const std::vector<SFitPoint>& a_Points, const CSharedSamples& a_Shared) {
    const SLineFit fit = FitCommonSlope(a_Points.data(), a_Points.size());
    const double chi2 = fit.m_nDof > 0 ? fit.m_fChi2 / fit.m_nDof : kNaN;
    double var = fit.m_fSlopeVar;
    if (a_Shared.Any() && std::isfinite(var)) {
        std::vector<double> w(a_Points.size());
        for (std::size_t i = 0; i < w.size(); ++i)
            w[i] = a_Points[i].m_fWeight;
        var = a_Shared.Var(SlopeCoefficients(a_Points.data(), a_Points.size()), w);
    }
    return {fit.m_fSlope, std::sqrt(var * fit.Overdispersion()), chi2};
}

struct SMean {
    double m_fMean, m_fStd;
};

SMean WeightedMean(const double* a_pY, const double* a_pW, std::size_t a_n, const CSharedSamples& a_Shared) {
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
    if (!a_Shared.Any())
        return {swy / sw, std::sqrt(over / sw)};
    std::vector<double> c(a_pW, a_pW + a_n), w(a_pW, a_pW + a_n);
    for (double& v : c)
        v /= sw;
    return {swy / sw, std::sqrt(over * a_Shared.Var(c, w))};
}

} // namespace

void SummarizeDrift(const NalvorEstimate* a_pBlocks, const double* a_pTimes, const NalvorTrackPoint* a_pTrack, int a_n,
                    double a_fSamplesPerUnit, NalvorDriftSummary* a_pOut) {
    if (!a_pBlocks || !a_pTimes || !a_pTrack || !a_pOut)
        throw CEstimateError("null pointer");
    if (!(a_fSamplesPerUnit >= 0) || !std::isfinite(a_fSamplesPerUnit))
        throw CEstimateError("the samples per unit of the block times must be finite and not negative");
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
        // A block whose path changed within it takes no part in the fits.
        const bool kept = !(b.flags & NALVOR_FLAG_CHANGE_WITHIN);
        phases[i] = b.phase;
        wPhase[i] = kept ? InverseVariance(b.phase_std) : 0.0;
        delays[i] = b.time;
        wDelay[i] = kept ? InverseVariance(b.time_std) : 0.0;
        gains[i] = b.gain;
        wGain[i] = kept && std::isfinite(b.gain) ? InverseVariance(b.gain_std) : 0.0;
        phasePoints[i] = SFitPoint{a_pTimes[i], p.phase_unwrapped, wPhase[i], p.course};
        delayPoints[i] = SFitPoint{a_pTimes[i], b.time, wDelay[i], p.course};
        s.phase_jumps += p.phase_jump ? 1 : 0;
        s.delay_jumps += p.delay_jump ? 1 : 0;
        s.courses = p.course + 1 > s.courses ? p.course + 1 : s.courses;
    }
    const CSharedSamples shared(a_pBlocks, a_pTimes, n, a_fSamplesPerUnit);
    const SRate phase = FitRate(phasePoints, shared), delay = FitRate(delayPoints, shared);
    s.phase_rate = phase.m_fRate;
    s.phase_rate_std = phase.m_fStd;
    s.phase_chi2 = phase.m_fChi2;
    s.delay_rate = delay.m_fRate;
    s.delay_rate_std = delay.m_fStd;
    s.delay_chi2 = delay.m_fChi2;
    const SMean d = WeightedMean(delays.data(), wDelay.data(), n, shared),
                g = WeightedMean(gains.data(), wGain.data(), n, shared);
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
