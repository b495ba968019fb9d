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

// The blocks that measured a frequency offset pooled as the delays are; 0
// with a NaN std when none did.
void CombineOffsets(const NalvorEstimate* a_pBlocks, std::size_t a_n, NalvorEstimate& a_Out) {
    std::vector<double> value, weight;
    for (std::size_t i = 0; i < a_n; ++i)
        if (std::isfinite(a_pBlocks[i].freq_offset) && std::isfinite(a_pBlocks[i].freq_offset_std) &&
            a_pBlocks[i].freq_offset_std > 0) {
            value.push_back(a_pBlocks[i].freq_offset);
            // Not InverseVariance: its floor of 1e-12 is above the stds of long captures.
            weight.push_back(1.0 / (a_pBlocks[i].freq_offset_std * a_pBlocks[i].freq_offset_std));
        }
    a_Out.freq_offset = 0.0;
    a_Out.freq_offset_std = NAN;
    if (value.empty())
        return;
    const SPooled f = Pool(value, weight, false);
    a_Out.freq_offset = f.m_fValue;
    a_Out.freq_offset_std = f.m_fStd;
}

// Each block's phase is the one at its centre; with a frequency offset the
// phase turns between them, so each is moved by the pooled offset to the
// blocks' centre weighted by the samples they used (where the combined phase
// is then given), its weight taking the offset's uncertainty along. An
// offset within 5 of its stds of 0 moves nothing: noise turned into the
// phases would only add to their scatter.
void TurnToCommonCentre(const NalvorEstimate* a_pBlocks, const double* a_pCentres, std::size_t a_n,
                        const NalvorEstimate& a_Pooled, std::vector<double>& a_Phases, std::vector<double>& a_Weights) {
    double sum = 0, used = 0;
    for (std::size_t i = 0; i < a_n; ++i) {
        if (!std::isfinite(a_pCentres[i]))
            throw CEstimateError("a block's centre is not finite");
        const double w = std::max(a_pBlocks[i].samples_used, 1);
        sum += w * a_pCentres[i];
        used += w;
    }
    const double v = a_Pooled.freq_offset, sv = a_Pooled.freq_offset_std;
    if (!std::isfinite(v) || !std::isfinite(sv) || !(std::fabs(v) > 5.0 * sv))
        return;
    const double centre = sum / used, twoPi = 6.283185307179586;
    for (std::size_t i = 0; i < a_n; ++i) {
        const double lag = twoPi * (centre - a_pCentres[i]);
        a_Phases[i] = WrapPhase(a_Phases[i] + v * lag);
        const double sd = a_pBlocks[i].phase_std;
        a_Weights[i] = InverseVariance(std::sqrt(sd * sd + lag * lag * sv * sv));
    }
}

} // namespace

void CombineEstimates(const NalvorEstimate* a_pBlocks, int a_n, const double* a_pCentres, NalvorEstimate* a_pOut) {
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
    CombineOffsets(a_pBlocks, n, out);
    out.change_at = NAN; // a block's own place; the flag stays in the union
    if (a_pCentres)
        TurnToCommonCentre(a_pBlocks, a_pCentres, n, out, phase, wPhase);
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

void CombineWindow(const NalvorEstimate* a_pPieces, int a_n, NalvorEstimate* a_pOut) {
    if (!a_pPieces || a_n < 1)
        return CombineEstimates(a_pPieces, a_n, nullptr, a_pOut); // its refusals
    std::vector<double> centres(static_cast<std::size_t>(a_n));
    double start = 0;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const NalvorEstimate& p = a_pPieces[i];
        // The refined estimate used the overlap at its whole-sample delay; the
        // export (and the fallback) all of the piece. A sample either way
        // moves a phase by 2 pi offset, far below its std.
        const bool bRefined = std::isfinite(p.freq_offset_std) && !(p.flags & NALVOR_FLAG_FALLBACK);
        const double cut = bRefined && std::isfinite(p.time) ? std::fabs(std::round(p.time)) : 0.0;
        const double length = std::max(p.samples_used, 0) + cut;
        centres[i] = start + 0.5 * (length - 1);
        start += length;
    }
    CombineEstimates(a_pPieces, a_n, centres.data(), a_pOut);
}

} // namespace nalvor_analysis
