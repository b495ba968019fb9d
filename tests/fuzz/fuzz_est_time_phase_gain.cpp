// EstTimePhaseGain with any two lengths, pass count and null pointers.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* a_pData, std::size_t a_nSize) {
    using namespace nvfuzz;
    FuzzedDataProvider fdp(a_pData, a_nSize);
    const int nLength1 = PickLength(fdp), nLength2 = PickLength(fdp), nIterations = PickIterations(fdp);
    const unsigned nNull = fdp.ConsumeIntegral<std::uint8_t>() % 8 == 0 ? fdp.ConsumeIntegralInRange(1, 31) : 0;

    // Only the first n = min(lengths) samples of each signal are read.
    const std::int64_t n = std::min(nLength1, nLength2);
    const bool bLengthOk = n >= 1 && n <= kMaxEstimate;
    const bool bValid = bLengthOk && nNull == 0;
    const std::int64_t nReach1 = Reach(nLength1, bLengthOk ? n : 0), nReach2 = Reach(nLength2, bLengthOk ? n : 0);
    if (nReach1 < 0 || nReach2 < 0)
        return 0;
    Signal a(nReach1, fdp), b(nReach2, fdp);
    Outputs<double, 3> out;
    NoteArguments("lengths %d %d, passes %d, null mask %u", nLength1, nLength2, nIterations, nNull);
    const std::int32_t nBytes = VexSigLib::g_nBytesInUse.load();

    const int nStatus =
        EstTimePhaseGain(nNull & 8 ? nullptr : a.Data(), nNull & 16 ? nullptr : b.Data(), nLength1, nLength2,
                         out.Ptr(0, nNull), out.Ptr(1, nNull), out.Ptr(2, nNull), nIterations);
    CheckFrame(nStatus, nBytes);
    Check(a.Unchanged() && b.Unchanged(), "input modified");
    out.CheckAllOrNothing(nStatus, bValid);
    return 0;
}
