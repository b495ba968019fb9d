#include "two_part.h"

#include "estimate_pipeline.h"

#include <cmath>

namespace nalvor_analysis {

namespace {

double RootSumSquare(double a_f1, double a_f2) { return std::sqrt(a_f1 * a_f1 + a_f2 * a_f2); }

bool Finite(const NalvorEstimate& a_E) {
    return std::isfinite(a_E.time) && std::isfinite(a_E.phase) && std::isfinite(a_E.gain);
}

} // namespace

// The two estimates come from different samples, so their errors are
// independent: the change's stds add in quadrature, and the gain ratio's
// relative std is that of the two gains (first order). The operations are
// the ones Measure applies to the reference estimate, in its order.
NalvorTwoPart CombineTwoPart(const NalvorEstimate& a_Ref, const NalvorEstimate& a_Meas, double a_fTimeCorrection,
                             double a_fPhaseCorrection, double a_fGainCorrection) {
    if (!Finite(a_Ref) || !Finite(a_Meas) || !std::isfinite(a_fTimeCorrection) || !std::isfinite(a_fPhaseCorrection) ||
        !std::isfinite(a_fGainCorrection))
        throw CEstimateError("an estimate's time, phase or gain, or a correction, is not finite");
    NalvorTwoPart r{};
    r.ref_time = a_Ref.time + a_fTimeCorrection;
    r.ref_phase = a_Ref.phase + a_fPhaseCorrection;
    r.ref_gain = a_Ref.gain * a_fGainCorrection;
    r.ref_time_std = a_Ref.time_std;
    r.ref_phase_std = a_Ref.phase_std;
    r.ref_gain_std = a_Ref.gain_std * std::fabs(a_fGainCorrection);
    r.time_diff = a_Meas.time - r.ref_time;
    r.phase_diff = a_Meas.phase - r.ref_phase;
    r.gain_ratio = a_Meas.gain / r.ref_gain;
    r.time_diff_std = RootSumSquare(a_Ref.time_std, a_Meas.time_std);
    r.phase_diff_std = RootSumSquare(a_Ref.phase_std, a_Meas.phase_std);
    r.gain_ratio_std =
        std::fabs(r.gain_ratio) * RootSumSquare(a_Ref.gain_std / a_Ref.gain, a_Meas.gain_std / a_Meas.gain);
    return r;
}

} // namespace nalvor_analysis
