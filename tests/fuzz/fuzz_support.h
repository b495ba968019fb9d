// Shared pieces of the fuzz targets: drawing lengths, offsets, times and
// signals from the fuzz bytes (hostile values included), heap buffers of
// exactly the size a call may touch, and the checks every target makes.
//
// The rule every target follows: a length drawn here is either small (at most
// kCap) or hostile (negative, or beyond one of the interface's limits). A buffer is allocated with exactly its declared
// size when that is small, and otherwise with exactly what a call inside the interface's limits could read, so
// AddressSanitizer reports any access past what is allowed.
#ifndef NALVOR_TESTS_FUZZ_SUPPORT_H
#define NALVOR_TESTS_FUZZ_SUPPORT_H

#include "nalvor.h"
#include "siglib/alloc_counters.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/common_interface_defs.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace nvfuzz {

// Largest buffer a target allocates, in samples.
constexpr int kCap = 2048;
// Longest inputs the interface accepts (nalvor.h): beyond them an export's
// working vectors could not all be counted by the 32-bit byte counter.
constexpr std::int64_t kMaxEstimate = NALVOR_MAX_ESTIMATE_LENGTH;
constexpr std::int64_t kMaxTone = NALVOR_MAX_TONE_LENGTH;
constexpr std::int64_t kMaxShift = NALVOR_MAX_SHIFT_LENGTH;
constexpr std::int64_t kMaxCompensate = NALVOR_MAX_COMPENSATE_LENGTH; // padded length
// One past each, refused before anything is read.
constexpr int kPastEstimate = NALVOR_MAX_ESTIMATE_LENGTH + 1;
constexpr int kPastTone = NALVOR_MAX_TONE_LENGTH + 1;
constexpr int kPastShift = NALVOR_MAX_SHIFT_LENGTH + 1;
constexpr int kPastCompensate = NALVOR_MAX_COMPENSATE_LENGTH + 1;

// The arguments of the call under test, printed when a check fails.
inline char g_Arguments[512];

template <class... A> void NoteArguments(const char* a_Format, A... a_Args) {
    std::snprintf(g_Arguments, sizeof g_Arguments, a_Format, a_Args...);
}

inline void PrintArguments() { std::fprintf(stderr, "nalvor fuzz: last call: %s\n", g_Arguments); }

// A sanitizer report names the call as well.
inline const int g_nDeathCallback = (__sanitizer_set_death_callback(PrintArguments), 0);

[[noreturn]] inline void Fail(const char* a_What) {
    std::fprintf(stderr, "nalvor fuzz check failed: %s\n  call: %s\n", a_What, g_Arguments);
    std::abort();
}

inline void Check(bool a_bOk, const char* a_What) {
    if (!a_bOk)
        Fail(a_What);
}

// Values beyond the limits: negative, one past a longest input, above the
// longest vector (2^27 - 1 samples) or 2^28 (some overflow 4n, n + 2h or a
// byte count; 0x40000000 makes 4n wrap to 0). A target skips a call that
// would be valid but too long to allocate.
inline int HostileInt(FuzzedDataProvider& a_Fdp) {
    static constexpr int kValues[] = {INT_MIN,       INT_MIN + 1, -1000000000, -65536,          -2,         -1,
                                      kPastEstimate, kPastTone,   kPastShift,  kPastCompensate, 0x01000001, 0x04000000,
                                      0x08000000,    0x10000001,  0x20000000,  0x3FFFFFFF,      0x40000000, 0x40000001,
                                      0x55555556,    0x7FFFFFF0,  INT_MAX - 1, INT_MAX};
    return a_Fdp.PickValueInArray(kValues);
}

// A length: mostly short, sometimes up to kCap, sometimes hostile.
inline int PickLength(FuzzedDataProvider& a_Fdp) {
    switch (a_Fdp.ConsumeIntegralInRange(0, 7)) {
    case 0:
        return HostileInt(a_Fdp);
    case 1:
        return a_Fdp.ConsumeIntegralInRange(0, kCap);
    default:
        return a_Fdp.ConsumeIntegralInRange(-3, 80);
    }
}

// An offset or count that may be anything: short, hostile or any 32 bits.
inline int PickInt(FuzzedDataProvider& a_Fdp) {
    switch (a_Fdp.ConsumeIntegralInRange(0, 5)) {
    case 0:
        return HostileInt(a_Fdp);
    case 1:
        return a_Fdp.ConsumeIntegral<int>();
    case 2:
        return a_Fdp.ConsumeIntegralInRange(-kCap, kCap);
    default:
        return a_Fdp.ConsumeIntegralInRange(-20, 80);
    }
}

// Refinement passes: any count the library accepts, but positive counts are
// capped so that each run stays fast (every pass costs O(n)).
inline int PickIterations(FuzzedDataProvider& a_Fdp) {
    switch (a_Fdp.ConsumeIntegralInRange(0, 7)) {
    case 0:
        return a_Fdp.PickValueInArray({INT_MIN, INT_MIN + 1, -1000, -1});
    case 1:
        return a_Fdp.ConsumeIntegralInRange(8, 64);
    default:
        return a_Fdp.ConsumeIntegralInRange(0, 5);
    }
}

// A double: hostile (non-finite, huge, at the edges of the 32-bit range,
// tiny), within a few hundred, or any 64 bits.
inline double PickDouble(FuzzedDataProvider& a_Fdp, double a_fRange) {
    static const double kValues[] = {std::numeric_limits<double>::quiet_NaN(),
                                     -std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     0.0,
                                     -0.0,
                                     std::numeric_limits<double>::max(),
                                     -std::numeric_limits<double>::max(),
                                     std::numeric_limits<double>::denorm_min(),
                                     -std::numeric_limits<double>::denorm_min(),
                                     1e300,
                                     -1e300,
                                     2147483647.0,
                                     2147483647.5,
                                     2147483648.0,
                                     -2147483648.0,
                                     -2147483648.5,
                                     -2147483649.0,
                                     9.3e18,
                                     -9.3e18,
                                     std::ldexp(1.0, -54),
                                     -std::ldexp(1.0, -54),
                                     std::ldexp(1.0, -53),
                                     1.0 - std::ldexp(1.0, -53),
                                     -1.0 + std::ldexp(1.0, -53)};
    switch (a_Fdp.ConsumeIntegralInRange(0, 5)) {
    case 0:
        return a_Fdp.PickValueInArray(kValues);
    case 1: {
        const std::uint64_t nBits = a_Fdp.ConsumeIntegral<std::uint64_t>();
        double f;
        std::memcpy(&f, &nBits, sizeof f);
        return f;
    }
    case 2: // whole numbers and quarters, where the ceiling changes
        return 0.25 * a_Fdp.ConsumeIntegralInRange(-4 * static_cast<int>(a_fRange), 4 * static_cast<int>(a_fRange));
    default:
        return a_Fdp.ConsumeFloatingPointInRange(-a_fRange, a_fRange);
    }
}

// A heap block of exactly a_nCount samples (0 allowed: any access is
// reported), filled from the fuzz bytes in one of a few shapes.
class Signal {
public:
    Signal(std::int64_t a_nCount, FuzzedDataProvider& a_Fdp)
        : m_nCount(static_cast<std::size_t>(std::max<std::int64_t>(a_nCount, 0))), m_pData(new Ipp64fc[m_nCount]),
          m_pCopy(new Ipp64fc[m_nCount]) {
        const int nShape = a_Fdp.ConsumeIntegralInRange(0, 4);
        std::uint64_t nState = a_Fdp.ConsumeIntegral<std::uint64_t>() | 1;
        for (std::size_t i = 0; i < m_nCount; ++i) {
            nState ^= nState << 13, nState ^= nState >> 7, nState ^= nState << 17; // xorshift
            const double fRe = static_cast<double>(static_cast<std::int32_t>(nState)) / 2147483648.0;
            const double fIm = static_cast<double>(static_cast<std::int32_t>(nState >> 32)) / 2147483648.0;
            m_pData[i] = Sample(nShape, i, fRe, fIm, nState);
        }
        Snapshot();
    }
    Ipp64fc* Data() { return m_pData.get(); }
    std::size_t Count() const { return m_nCount; }
    // Remembers the contents; Unchanged() compares against them bit for bit.
    void Snapshot() { std::memcpy(m_pCopy.get(), m_pData.get(), m_nCount * sizeof(Ipp64fc)); }
    bool Unchanged() const { return std::memcmp(m_pCopy.get(), m_pData.get(), m_nCount * sizeof(Ipp64fc)) == 0; }

private:
    static Ipp64fc Sample(int a_nShape, std::size_t a_i, double a_fRe, double a_fIm, std::uint64_t a_nState) {
        switch (a_nShape) {
        case 0:
            return Ipp64fc{0.0, 0.0};
        case 1: // noise with the odd non-finite or huge sample
            if ((a_nState & 63) == 0)
                return Ipp64fc{std::numeric_limits<double>::quiet_NaN(), 1.0};
            if ((a_nState & 63) == 1)
                return Ipp64fc{std::numeric_limits<double>::infinity(), -1e308};
            return Ipp64fc{a_fRe, a_fIm};
        case 2:
            return Ipp64fc{1e300 * a_fRe, 1e300 * a_fIm};
        case 3:
            return Ipp64fc{std::cos(0.3 * static_cast<double>(a_i)), std::sin(0.3 * static_cast<double>(a_i))};
        default:
            return Ipp64fc{a_fRe, a_fIm};
        }
    }
    std::size_t m_nCount;
    std::unique_ptr<Ipp64fc[]> m_pData, m_pCopy;
};

// Sentinel-filled scalar outputs, to tell what a call wrote.
template <class T, int N> struct Outputs {
    Outputs() {
        for (T& v : m_Values)
            v = Sentinel();
    }
    static T Sentinel() { return static_cast<T>(-77777); }
    bool Untouched(int a_i) const { return m_Values[a_i] == Sentinel(); }
    bool AllUntouched() const {
        for (int i = 0; i < N; ++i)
            if (!Untouched(i))
                return false;
        return true;
    }
    bool AllWritten() const {
        for (int i = 0; i < N; ++i)
            if (Untouched(i))
                return false;
        return true;
    }
    // The a_i-th output, or null when bit a_i of a_nNullMask is set.
    T* Ptr(int a_i, unsigned a_nNullMask) { return (a_nNullMask >> a_i) & 1u ? nullptr : &m_Values[a_i]; }
    // An estimator's all-or-nothing rule: a call inside the limits succeeds
    // and writes every output, any other call fails and writes none.
    void CheckAllOrNothing(int a_nStatus, bool a_bValid) const {
        if (!a_bValid) {
            Check(a_nStatus == 1, "length outside the limits or null pointer accepted");
            Check(AllUntouched(), "rejected call wrote an output");
            return;
        }
        Check(a_nStatus == 0, "valid call failed");
        Check(AllWritten(), "successful call left an output unwritten");
    }
    T m_Values[N];
};

// Calls that succeeded and failed; printed at exit when NALVOR_FUZZ_STATS is
// set, to see that a corpus reaches both.
inline long long g_nStatusCount[2];

inline void PrintStatusCounts() {
    std::fprintf(stderr, "nalvor fuzz: %lld calls succeeded, %lld failed\n", g_nStatusCount[0], g_nStatusCount[1]);
}

// The status is 0 or 1 and the call gave back every byte it took.
inline void CheckFrame(int a_nStatus, std::int32_t a_nBytesBefore) {
    static const bool bStats = std::getenv("NALVOR_FUZZ_STATS") != nullptr && std::atexit(PrintStatusCounts) == 0;
    (void)bStats;
    Check(a_nStatus == 0 || a_nStatus == 1, "status is neither 0 nor 1");
    ++g_nStatusCount[a_nStatus];
    Check(VexSigLib::g_nBytesInUse.load() == a_nBytesBefore, "bytes in use not back to their value before the call");
}

// Samples a call may read from a buffer declared a_nLength long: all of them
// when that is small, else a_nNeeded (what a call whose lengths are inside
// the limits reads, 0 when they are not: such a call must be refused before
// it reads). Returns -1 when that cannot be allocated.
inline std::int64_t Reach(std::int64_t a_nLength, std::int64_t a_nNeeded) {
    if (a_nLength <= kCap)
        return std::max<std::int64_t>(a_nLength, 0);
    return a_nNeeded <= kCap ? std::max<std::int64_t>(a_nNeeded, 0) : -1;
}

} // namespace nvfuzz

#endif
