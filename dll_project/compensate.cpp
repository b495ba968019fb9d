// Compensate: removes a delay, phase and gain, given as EstTimePhaseGain
// reports them, by shifting with the negated time and phase and the inverse
// gain. The signal is padded with zeros on both sides so that the shift's
// invalid edge samples fall into the padding; a padding too narrow for the
// shift is refused.
#include "nalvor.h"

#include "platform/primitives.h"
#include "siglib/vector_ipp.h"
#include "export_frame.h"
#include "length_limits.h"

#include <cstdint>

extern "C" NALVOR_API int NALVOR_CALL Compensate(const Ipp64fc* a_pSignal, int a_nLength, double a_fTime,
                                                 double a_fPhase, double a_fGain, Ipp64fc* a_pDst, int a_nPadLength) {
    using Vex_NALVOR::Require;
    using VexSigLib::CVectorIpp;
    return Vex_NALVOR::RunFramed([&] {
        Require(a_pSignal != nullptr && a_pDst != nullptr && a_nLength >= 0);
        const int h = a_nPadLength / 2; // per side
        // The shift's invalid counts are never negative, so a negative side
        // can never hold them: refused before anything is allocated.
        Require(h >= 0);
        const std::int64_t nPadded64 = static_cast<std::int64_t>(a_nLength) + 2 * static_cast<std::int64_t>(h);
        Require(nPadded64 <= Vex_NALVOR::kMaxCompensateLength); // refused before the copies are made
        const int nPadded = static_cast<int>(nPadded64);

        // The input is copied before anything is written, so a_pDst may be
        // a_pSignal.
        CVectorIpp<Ipp64fc> padded(nPadded);
        ippsZero_64fc(padded.m_pData, h);
        ippsZero_64fc(padded.m_pData + h + a_nLength, h);
        ippsCopy_64fc(a_pSignal, padded.m_pData + h, a_nLength);

        CVectorIpp<Ipp64fc> result(nPadded);
        int nHead = 0;
        int nTail = 0;
        Vex_NALVOR::ThrowIfFailed(ShiftTimePhaseGain(padded.m_pData, nPadded, -a_fTime, -a_fPhase, 1.0 / a_fGain,
                                                     result.m_pData, &nHead, &nTail));
        Require(nHead <= h && nTail <= h);
        ippsCopy_64fc(result.m_pData + h, a_pDst, a_nLength);
    });
}
