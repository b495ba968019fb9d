// ShiftTimePhaseGain with any length, time (non-finite, huge, tiny), phase,
// gain and null pointers, in place or not.
#include "fuzz_support.h"
#include "shift_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* a_pData, std::size_t a_nSize) {
    using namespace nvfuzz;
    FuzzedDataProvider fdp(a_pData, a_nSize);
    const int nLength = PickLength(fdp);
    const double fTime = PickDouble(fdp, 120.0), fPhase = PickDouble(fdp, 10.0), fGain = PickDouble(fdp, 10.0);
    const bool bInPlace = fdp.ConsumeBool();
    const unsigned nNull = fdp.ConsumeIntegral<std::uint8_t>() % 8 == 0 ? fdp.ConsumeIntegralInRange(1, 7) : 0;

    const ShiftModel model(fTime);
    const bool bLengthOk = nLength >= 0 && nLength <= kMaxShift;
    const bool bValid = bLengthOk && model.m_bInRange && nNull == 0;
    const std::int64_t nReach = Reach(nLength, bLengthOk ? nLength : 0);
    if (nReach < 0)
        return 0;
    Signal x(nReach, fdp), dst(nReach, fdp);
    Ipp64fc* pDst = bInPlace ? x.Data() : dst.Data();
    Outputs<int, 2> counts;
    NoteArguments("length %d, time %a, phase %g, gain %g, in place %d, null mask %u", nLength, fTime, fPhase, fGain,
                  bInPlace, nNull);
    const std::int32_t nBytes = VexSigLib::g_nBytesInUse.load();

    const int nStatus = ShiftTimePhaseGain(nNull & 4 ? nullptr : x.Data(), nLength, fTime, fPhase, fGain, pDst,
                                           counts.Ptr(0, nNull), counts.Ptr(1, nNull));
    CheckFrame(nStatus, nBytes);
    Check(dst.Unchanged() || !bInPlace, "wrote the wrong buffer");
    if (nStatus == 1) {
        Check(x.Unchanged() && dst.Unchanged() && counts.AllUntouched(), "failed call wrote an output");
    } else if (!bInPlace) {
        Check(x.Unchanged(), "input modified");
    }
    if (!bValid) {
        Check(nStatus == 1, "length or time outside the limits, or a null pointer, accepted");
        return 0;
    }
    // A whole part beyond the signal is the library's choice; within it the
    // status and the counts are fixed.
    if (model.m_nWhole >= -std::int64_t(nLength) && model.m_nWhole <= nLength) {
        Check(nStatus == (model.m_bFractionOk ? 0 : 1), "status differs from the documented one");
        if (nStatus == 0)
            Check(counts.m_Values[0] == model.m_nHead && counts.m_Values[1] == model.m_nTail, "wrong invalid counts");
    }
    return 0;
}
