// Compensate with any length, time, phase, gain, padding and null pointers, in
// place or not.
#include "fuzz_support.h"
#include "shift_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* a_pData, std::size_t a_nSize) {
    using namespace nvfuzz;
    FuzzedDataProvider fdp(a_pData, a_nSize);
    const int nLength = PickLength(fdp);
    const double fTime = PickDouble(fdp, 120.0), fPhase = PickDouble(fdp, 10.0), fGain = PickDouble(fdp, 10.0);
    // Paddings: short ones around the needed 24, long ones, and hostile ones
    // (negative, one past the longest padded length for any length, or making
    // the padded length overflow).
    int nPad = 0;
    switch (fdp.ConsumeIntegralInRange(0, 3)) {
    case 0:
        nPad = fdp.PickValueInArray({INT_MIN, INT_MIN + 1, -3, -2, -1, kPastCompensate, 134217682, 0x08000000,
                                     0x10000000, 0x7FFFFFFE, INT_MAX});
        break;
    case 1:
        nPad = fdp.ConsumeIntegralInRange(0, 2 * kCap);
        break;
    default:
        nPad = fdp.ConsumeIntegralInRange(-4, 300);
    }
    const bool bInPlace = fdp.ConsumeBool();
    const unsigned nNull = fdp.ConsumeIntegral<std::uint8_t>() % 8 == 0 ? fdp.ConsumeIntegralInRange(1, 3) : 0;

    const ShiftModel model(-fTime); // the shifter is given the negated time
    const std::int64_t nHalf = nPad / 2, nPadded = std::int64_t(nLength) + 2 * nHalf;
    const bool bLengthOk = nLength >= 0 && nHalf >= 0 && nPadded <= kMaxCompensate;
    const bool bValid = bLengthOk && model.m_bInRange && nNull == 0;
    const std::int64_t nReach = Reach(nLength, bLengthOk ? nLength : 0);
    if (nReach < 0)
        return 0;
    Signal x(nReach, fdp), dst(nReach, fdp);
    Ipp64fc* pDst = bInPlace ? x.Data() : dst.Data();
    NoteArguments("length %d, time %a, phase %g, gain %g, padding %d, in place %d, null mask %u", nLength, fTime,
                  fPhase, fGain, nPad, bInPlace, nNull);
    const std::int32_t nBytes = VexSigLib::g_nBytesInUse.load();

    const int nStatus =
        Compensate(nNull & 1 ? nullptr : x.Data(), nLength, fTime, fPhase, fGain, nNull & 2 ? nullptr : pDst, nPad);
    CheckFrame(nStatus, nBytes);
    Check(dst.Unchanged() || !bInPlace, "wrote the wrong buffer");
    if (nStatus == 1) {
        Check(x.Unchanged() && dst.Unchanged(), "failed call wrote its destination");
    } else if (!bInPlace) {
        Check(x.Unchanged(), "input modified");
    }
    // Succeeds exactly when the arguments are inside the limits, the fraction
    // is below 1 and both invalid edges lie inside the padding.
    const bool bFits = model.m_nHead <= nHalf && model.m_nTail <= nHalf;
    Check(nStatus == (bValid && model.m_bFractionOk && bFits ? 0 : 1), "status differs from the documented one");
    return 0;
}
