// Compensate: removes a delay, phase and gain, given as EstTimePhaseGain
// reports them, by shifting with the negated time and phase and the inverse
// gain. The signal is padded with zeros on both sides so that the shift's
// invalid edge samples fall into the padding; a padding too narrow for the
// shift is refused.
#include "nalvor.h"

#include "export_frame.h"
#include "fractional_shift.h"
#include "length_limits.h"

#include <cstdint>

extern "C" NALVOR_API int NALVOR_CALL Compensate(const Ipp64fc* a_pSignal, int a_nLength, double a_fTime,
                                                 double a_fPhase, double a_fGain, Ipp64fc* a_pDst, int a_nPadLength) {
    using Vex_NALVOR::CTimeSplit;
    using Vex_NALVOR::Require;
    using Vex_NALVOR::ShiftFractional;
    using Vex_NALVOR::SplitTime;
    return Vex_NALVOR::RunFramed([&] {
        Require(a_pSignal != nullptr && a_pDst != nullptr && a_nLength >= 0);
        const int h = a_nPadLength / 2; // per side
        // The shift's invalid counts are never negative, so a negative side
        // can never hold them: refused before anything is allocated.
        Require(h >= 0);
        const std::int64_t nPadded64 = static_cast<std::int64_t>(a_nLength) + 2 * static_cast<std::int64_t>(h);
        Require(nPadded64 <= Vex_NALVOR::kMaxCompensateLength); // refused before anything is allocated
        const int nPadded = static_cast<int>(nPadded64);

        // The shift's invalid samples must fall into the padding; checked
        // before anything is written. The padded signal and its shifted copy
        // are never formed: the shift reads the signal as lying at h of
        // nPadded zeros and writes only the samples at h .. h+n-1 of its
        // result (it copies the input first when a_pDst overlaps it).
        const CTimeSplit split = SplitTime(-a_fTime);
        Require(split.m_nHead <= h && split.m_nTail <= h);
        ShiftFractional(
            split, -a_fPhase, 1.0 / a_fGain,
            VexSigLib::CShiftedBlock{a_pSignal, a_nLength, h, nPadded, 0, Ipp64fc{0.0, 0.0}, a_pDst, h, a_nLength});
    });
}
