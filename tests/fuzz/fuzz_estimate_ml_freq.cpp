// Estimate_ml_freq with any length, pass count and null pointers.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* a_pData, std::size_t a_nSize) {
    using namespace nvfuzz;
    FuzzedDataProvider fdp(a_pData, a_nSize);
    const int nLength = PickLength(fdp), nIterations = PickIterations(fdp);
    const unsigned nNull = fdp.ConsumeIntegral<std::uint8_t>() % 8 == 0 ? fdp.ConsumeIntegralInRange(1, 7) : 0;

    const bool bLengthOk = nLength >= 1 && nLength <= kMaxTone;
    const bool bValid = bLengthOk && nNull == 0;
    const std::int64_t nReach = Reach(nLength, bLengthOk ? nLength : 0);
    if (nReach < 0)
        return 0;
    Signal x(nReach, fdp);
    Outputs<double, 2> out;
    NoteArguments("length %d, passes %d, null mask %u", nLength, nIterations, nNull);
    const std::int32_t nBytes = VexSigLib::g_nBytesInUse.load();

    const int nStatus =
        Estimate_ml_freq(nNull & 4 ? nullptr : x.Data(), nLength, nIterations, out.Ptr(0, nNull), out.Ptr(1, nNull));
    CheckFrame(nStatus, nBytes);
    Check(x.Unchanged(), "input modified");
    out.CheckAllOrNothing(nStatus, bValid);
    return 0;
}
