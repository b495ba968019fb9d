// GetMeasPart with any lengths, offsets and null pointers: a part inside the
// capture is copied exactly; anything else gives 1 and writes nothing.
#include "fuzz_support.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* a_pData, std::size_t a_nSize) {
    using namespace nvfuzz;
    FuzzedDataProvider fdp(a_pData, a_nSize);
    const int nLength = PickLength(fdp), nRef = PickInt(fdp), nGap = PickInt(fdp);
    const unsigned nNull = fdp.ConsumeIntegral<std::uint8_t>() % 8 == 0 ? fdp.ConsumeIntegralInRange(1, 3) : 0;

    const std::int64_t nStart = std::int64_t(nRef) + nGap, nCount = std::int64_t(nLength) - nStart;
    const bool bValid = nStart >= 0 && nCount >= 1;
    const std::int64_t nReach = Reach(nLength, bValid ? nLength : 0);
    if (nReach < 0)
        return 0; // a valid part of a capture too long to allocate
    Signal capture(nReach, fdp);
    // The destination has room for exactly the part, or a few samples that a
    // rejected call must leave alone.
    Signal dst(bValid ? nCount : 4, fdp);
    NoteArguments("length %d, reference %d, gap %d, null mask %u", nLength, nRef, nGap, nNull);
    const std::int32_t nBytes = VexSigLib::g_nBytesInUse.load();

    const int nStatus =
        GetMeasPart(nNull & 1 ? nullptr : capture.Data(), nLength, nRef, nGap, nNull & 2 ? nullptr : dst.Data());
    CheckFrame(nStatus, nBytes);
    Check(capture.Unchanged(), "input modified");
    if (!bValid || nNull != 0) {
        Check(nStatus == 1, "a part outside the capture or a null pointer accepted");
        Check(dst.Unchanged(), "rejected call wrote its destination");
        return 0;
    }
    Check(nStatus == 0, "valid part refused");
    Check(std::memcmp(dst.Data(), capture.Data() + nStart, static_cast<std::size_t>(nCount) * sizeof(Ipp64fc)) == 0,
          "copy differs from the measurement part");
    return 0;
}
