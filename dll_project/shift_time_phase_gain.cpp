// ShiftTimePhaseGain: delays a signal by a fractional number of samples,
// rotates and scales it. The time is split into a whole part c = ceil(t) and
// a fraction f in [0, 1) with t = c - f: the interpolator reads the signal f
// samples later, and moving that result c samples later gives the delay t.
#include "nalvor.h"

#include "export_frame.h"
#include "fractional_shift.h"
#include "length_limits.h"

using Vex_NALVOR::Require;

extern "C" NALVOR_API int NALVOR_CALL ShiftTimePhaseGain(const Ipp64fc* a_pSignal, int a_nLength, double a_fTime,
                                                         double a_fPhase, double a_fGain, Ipp64fc* a_pDst,
                                                         int* a_pnHeadInvalid, int* a_pnTailInvalid) {
    return Vex_NALVOR::RunFramed([&] {
        Require(a_pSignal != nullptr && a_pDst != nullptr && a_pnHeadInvalid != nullptr && a_pnTailInvalid != nullptr);
        Require(a_nLength >= 0 && a_nLength <= Vex_NALVOR::kMaxShiftLength);
        const Vex_NALVOR::CTimeSplit split = Vex_NALVOR::SplitTime(a_fTime);
        Vex_NALVOR::ShiftFractional(split, a_fPhase, a_fGain,
                                    VexSigLib::CShiftedBlock{a_pSignal, a_nLength, 0, a_nLength, split.m_nWhole,
                                                             Ipp64fc{0.0, 0.0}, a_pDst, 0, a_nLength});
        *a_pnHeadInvalid = split.m_nHead;
        *a_pnTailInvalid = split.m_nTail;
    });
}
