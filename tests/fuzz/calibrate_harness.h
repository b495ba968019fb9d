// The fuzz body shared by Calibrate and Measure: two captures of any lengths,
// reference lengths and gap (sums that overflow 32 bits included), corrections
// of any value, and null pointers.
#ifndef NALVOR_TESTS_FUZZ_CALIBRATE_HARNESS_H
#define NALVOR_TESTS_FUZZ_CALIBRATE_HARNESS_H

#include "fuzz_support.h"

namespace nvfuzz {

// Where a call inside the limits reads each capture: the first min(reference
// lengths) samples, then min(measurement lengths) samples from each
// measurement start.
struct CaptureLayout {
    CaptureLayout(int a_nLength1, int a_nLength2, int a_nRef1, int a_nRef2, int a_nGap) {
        const std::int64_t nRef = std::min(a_nRef1, a_nRef2);
        // The reference estimate reads the first min(reference lengths)
        // samples of each capture; a longer reference part in one capture
        // is not read beyond that and is not refused.
        m_bRefValid = nRef >= 1 && nRef <= kMaxEstimate && nRef <= a_nLength1 && nRef <= a_nLength2;
        const std::int64_t nStart1 = std::int64_t(a_nRef1) + a_nGap, nStart2 = std::int64_t(a_nRef2) + a_nGap;
        const std::int64_t nMeas = std::min(a_nLength1 - nStart1, a_nLength2 - nStart2);
        m_bMeasValid = nStart1 >= 0 && nStart2 >= 0 && nMeas >= 1 && nMeas <= kMaxEstimate;
        m_nReach1 = std::max(m_bRefValid ? nRef : 0, m_bMeasValid ? nStart1 + nMeas : 0);
        m_nReach2 = std::max(m_bRefValid ? nRef : 0, m_bMeasValid ? nStart2 + nMeas : 0);
        m_bNoReference = nRef < 1;
    }
    bool m_bRefValid, m_bMeasValid, m_bNoReference;
    std::int64_t m_nReach1, m_nReach2;
};

// a_Call(signal1, signal2, outputs) makes the call with the lengths given here.
template <class Call> int FuzzTwoPartCapture(const std::uint8_t* a_pData, std::size_t a_nSize, Call&& a_Call) {
    FuzzedDataProvider fdp(a_pData, a_nSize);
    const int nLength1 = PickLength(fdp), nLength2 = PickLength(fdp);
    const int nRef1 = fdp.ConsumeBool() ? PickLength(fdp) : PickInt(fdp), nRef2 = PickLength(fdp);
    const int nGap = PickInt(fdp);
    const double fCorr[3] = {PickDouble(fdp, 100.0), PickDouble(fdp, 10.0), PickDouble(fdp, 10.0)};
    const unsigned nNull = fdp.ConsumeIntegral<std::uint8_t>() % 8 == 0 ? fdp.ConsumeIntegralInRange(1, 255) : 0;

    const CaptureLayout layout(nLength1, nLength2, nRef1, nRef2, nGap);
    const std::int64_t nReach1 = Reach(nLength1, layout.m_nReach1), nReach2 = Reach(nLength2, layout.m_nReach2);
    if (nReach1 < 0 || nReach2 < 0)
        return 0;
    Signal s1(nReach1, fdp), s2(nReach2, fdp);
    Outputs<double, 6> out; // time, phase and gain differences, then the reference estimate
    NoteArguments("lengths %d %d, references %d %d, gap %d, corrections %g %g %g, null mask %u", nLength1, nLength2,
                  nRef1, nRef2, nGap, fCorr[0], fCorr[1], fCorr[2], nNull);
    const std::int32_t nBytes = VexSigLib::g_nBytesInUse.load();

    const int nStatus = a_Call(nNull & 64 ? nullptr : s1.Data(), nNull & 128 ? nullptr : s2.Data(), nLength1, nLength2,
                               nRef1, nRef2, nGap, fCorr, out, nNull);
    CheckFrame(nStatus, nBytes);
    Check(s1.Unchanged() && s2.Unchanged(), "input modified");
    if (nStatus == 1)
        Check(out.Untouched(0) && out.Untouched(1) && out.Untouched(2), "failed call wrote a difference");
    if (!layout.m_bRefValid || !layout.m_bMeasValid || nNull != 0)
        Check(nStatus == 1, "part outside its capture or null pointer accepted");
    else
        Check(nStatus == 0 && out.AllWritten(), "valid call failed or left an output unwritten");
    if (layout.m_bNoReference || nNull != 0)
        Check(out.AllUntouched(), "call without a reference part or with a null pointer wrote an output");
    return 0;
}

} // namespace nvfuzz

#endif
