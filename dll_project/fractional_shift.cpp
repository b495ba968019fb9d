// ShiftTimePhaseGain's time split and the shift pass that it and
// Compensate share.
#include "fractional_shift.h"

#include "export_frame.h"

#include "siglib/interp_coef_table.h"

#include <cmath>
#include <cstdint>

namespace Vex_NALVOR {

namespace {

// Taps of the table before and after its centre: the invalid edge samples of
// an unshifted result.
constexpr int kHeadTaps = 11;
constexpr int kTailTaps = 12;

} // namespace

// Truncations are done in double, so no conversion ever leaves the int range.
CTimeSplit SplitTime(double a_fTime) {
    Require(std::isfinite(a_fTime));
    const double u = -a_fTime;
    double f = u - std::trunc(u);
    if (u < 0.0 && f < 0.0)
        f = f + 1.0;
    double c = std::trunc(a_fTime);
    if (c < a_fTime)
        c = c + 1.0;
    Require(c >= INT32_MIN && c <= INT32_MAX);
    const std::int64_t nWhole = static_cast<std::int64_t>(c);
    const std::int64_t nHead = nWhole + kHeadTaps > 0 ? nWhole + kHeadTaps : 0;
    const std::int64_t nTail = kTailTaps - nWhole > 0 ? kTailTaps - nWhole : 0;
    Require(nHead <= INT32_MAX && nTail <= INT32_MAX);
    return CTimeSplit{static_cast<int>(nWhole), f, static_cast<int>(nHead), static_cast<int>(nTail)};
}

void ShiftFractional(const CTimeSplit& a_Split, double a_fPhase, double a_fGain, VexSigLib::CShiftedBlock a_Block) {
    VexSigLib::CPolylin interpolator;
    interpolator.Configure(1.0, a_Split.m_fFrac, true); // refuses f = 1.0 of a tiny positive time
    interpolator.InitCoefMatrix(VexSigLib::InterpCoefTable(), VexSigLib::kInterpTaps, VexSigLib::kInterpPhases);
    a_Block.m_nShift = a_Split.m_nWhole;
    a_Block.m_W = Ipp64fc{a_fGain * std::cos(a_fPhase), a_fGain * std::sin(a_fPhase)};
    interpolator.CalcShifted(a_Block);
}

} // namespace Vex_NALVOR
