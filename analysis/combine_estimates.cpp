// One estimate from the blocks of a window too long for one call: each block
// weighs by its information (1/std^2), the phases on the circle, so that
// blocks on both sides of +-pi average to +-pi, not to 0.
#include "block_sequence.h"

#include "circular.h"
#include "estimate_pipeline.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace nalvor_analysis {
namespace {

// Reduced chi-square beyond 1 + 5 of its standard deviations (sqrt(2/dof)):
// the blocks measured different paths.
bool Inconsistent(double a_fChi2, int a_nDof) {
    return a_nDof > 0 && a_fChi2 / a_nDof > 1.0 + 5.0 * std::sqrt(2.0 / a_nDof);
}

struct SPooled {
    double m_fValue, m_fStd;
    bool m_bInconsistent;
};

// a_bCircle: the values are phases and their residuals are taken on the circle.
SPooled Pool(const std::vector<double>& a_Y, const std::vector<double>& a_W, bool a_bCircle) {
    double sw = 0, value = 0;
    for (std::size_t i = 0; i < a_Y.size(); ++i) {
        sw += a_W[i];
        value += a_W[i] * a_Y[i];
    }
    if (a_bCircle)
        value = WeightedCircularMean(a_Y.data(), a_W.data(), a_Y.size()).m_fMean;
    else
        value /= sw;
    double chi2 = 0;
    for (std::size_t i = 0; i < a_Y.size(); ++i) {
        const double r = a_bCircle ? WrapPhase(a_Y[i] - value) : a_Y[i] - value;
        chi2 += a_W[i] * r * r;
    }
    const int dof = static_cast<int>(a_Y.size()) - 1;
    const double over = dof > 0 ? std::max(1.0, chi2 / dof) : 1.0;
    return {value, std::sqrt(over / sw), Inconsistent(chi2, dof)};
}

void CheckBlock(const NalvorEstimate& a_B) {
    for (double v : {a_B.time, a_B.phase, a_B.gain, a_B.time_std, a_B.phase_std, a_B.gain_std})
        if (!std::isfinite(v))
            throw CEstimateError("a block's value or std is not finite");
}

} // namespace

void CombineEstimates(const NalvorEstimate* a_pBlocks, int a_n, NalvorEstimate* a_pOut) {
    if (!a_pBlocks || !a_pOut)
        throw CEstimateError("null pointer");
    if (a_n < 1)
        throw CEstimateError("nothing to combine: no blocks");
    const auto n = static_cast<std::size_t>(a_n);
    std::vector<double> time(n), wTime(n), phase(n), wPhase(n), gain(n), wGain(n);
    NalvorEstimate out{};
    double samples = 0, weightSum = 0, coherence = 0, snr = 0;
    std::vector<double> periods; // of the blocks flagged ambiguous
    for (std::size_t i = 0; i < n; ++i) {
        const NalvorEstimate& b = a_pBlocks[i];
        CheckBlock(b);
        time[i] = b.time;
        wTime[i] = InverseVariance(b.time_std);
        phase[i] = b.phase;
        wPhase[i] = InverseVariance(b.phase_std);
        gain[i] = b.gain;
        wGain[i] = InverseVariance(b.gain_std);
        const double used = std::max(b.samples_used, 1);
        samples += b.samples_used;
        weightSum += used;
        coherence += used * b.coherence;
        snr += used * b.snr;
        out.snr_stat += b.snr_stat;
        out.flags |= b.flags;
        if ((b.flags & NALVOR_FLAG_AMBIGUOUS) && b.period > 0)
            periods.push_back(b.period);
    }
    if (!periods.empty()) { // the median: one block's odd alias does not move it
        std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
        out.period = periods[periods.size() / 2];
    }
    const SPooled t = Pool(time, wTime, false), p = Pool(phase, wPhase, true), g = Pool(gain, wGain, false);
    out.time = t.m_fValue;
    out.time_std = t.m_fStd;
    out.phase = p.m_fValue;
    out.phase_std = p.m_fStd;
    out.gain = g.m_fValue;
    out.gain_std = g.m_fStd;
    out.coherence = coherence / weightSum;
    out.snr = snr / weightSum;
    out.samples_used = static_cast<int>(std::min(samples, static_cast<double>(INT_MAX)));
    if (t.m_bInconsistent || p.m_bInconsistent)
        out.flags |= NALVOR_FLAG_INCONSISTENT;
    if (!std::isfinite(out.phase))
        throw CEstimateError("the blocks' phases cancel on the circle: no mean phase exists");
    *a_pOut = out;
}

} // namespace nalvor_analysis
