// ShiftTimePhaseGain: delays a signal by a fractional number of samples,
// rotates and scales it. The time is split into a whole part c = ceil(t) and
// a fraction f in [0, 1) with t = c - f: the interpolator reads the signal f
// samples later, and moving that result c samples later gives the delay t.
#include "nalvor.h"

#include "platform/primitives.h"
#include "siglib/interp_coef_table.h"
#include "siglib/polylin.h"
#include "siglib/vector_ipp.h"
#include "export_frame.h"
#include "length_limits.h"

#include <cmath>
#include <cstdint>

namespace {

using Vex_NALVOR::Require;
using VexSigLib::CPolylin;
using VexSigLib::CVectorIpp;

// Taps of the table before and after its centre: the invalid edge samples of
// an unshifted result.
constexpr int kHeadTaps = 11;
constexpr int kTailTaps = 12;

struct CTimeSplit {
    int m_nWhole;   // c = ceil(t)
    double m_fFrac; // f = c - t, in [0, 1] after rounding (1.0 is refused)
    int m_nHead;    // max(c + 11, 0)
    int m_nTail;    // max(12 - c, 0)
};

// Splits a_fTime; fails for a time that is not finite or whose whole part or
// invalid counts do not fit 32 bits. Truncations are done in double, so no
// conversion ever leaves the int range.
CTimeSplit SplitTime(double a_fTime) {
    Require(std::isfinite(a_fTime));
    const double u = -a_fTime;
    double f = u - std::trunc(u);
    if (u < 0.0 && f < 0.0)
        f = f + 1.0;
    double c = std::trunc(a_fTime);
    if (c < a_fTime)
        c = c + 1.0;
    Require(c >= INT32_MIN && c <= INT32_MAX);
    const std::int64_t nWhole = static_cast<std::int64_t>(c);
    const std::int64_t nHead = nWhole + kHeadTaps > 0 ? nWhole + kHeadTaps : 0;
    const std::int64_t nTail = kTailTaps - nWhole > 0 ? kTailTaps - nWhole : 0;
    Require(nHead <= INT32_MAX && nTail <= INT32_MAX);
    return CTimeSplit{static_cast<int>(nWhole), f, static_cast<int>(nHead), static_cast<int>(nTail)};
}

// a_pDst[m] = a_pY[m - c], zero where m - c lies outside the n samples. A
// whole part beyond the length gives zeros only; nothing outside the n
// samples is touched.
void ShiftWhole(const Ipp64fc* a_pY, int a_nLength, int a_nWhole, Ipp64fc* a_pDst) {
    const std::int64_t n = a_nLength;
    const std::int64_t c = a_nWhole;
    const std::int64_t nKept = c >= 0 ? n - c : n + c; // samples moved, <= 0 for |c| >= n
    const int nZeros = static_cast<int>(nKept > 0 ? n - nKept : n);
    if (c >= 0) {
        if (nKept > 0)
            ippsCopy_64fc(a_pY, a_pDst + c, static_cast<int>(nKept));
        ippsZero_64fc(a_pDst, nZeros);
    } else {
        if (nKept > 0)
            ippsCopy_64fc(a_pY - c, a_pDst, static_cast<int>(nKept));
        ippsZero_64fc(a_pDst + (n - nZeros), nZeros);
    }
}

} // namespace

extern "C" NALVOR_API int NALVOR_CALL ShiftTimePhaseGain(const Ipp64fc* a_pSignal, int a_nLength, double a_fTime,
                                                         double a_fPhase, double a_fGain, Ipp64fc* a_pDst,
                                                         int* a_pnHeadInvalid, int* a_pnTailInvalid) {
    return Vex_NALVOR::RunFramed([&] {
        Require(a_pSignal != nullptr && a_pDst != nullptr && a_pnHeadInvalid != nullptr && a_pnTailInvalid != nullptr);
        Require(a_nLength >= 0 && a_nLength <= Vex_NALVOR::kMaxShiftLength);
        const CTimeSplit split = SplitTime(a_fTime);

        CPolylin interpolator;
        interpolator.Configure(1.0, split.m_fFrac, true); // refuses f = 1.0 of a tiny positive time
        interpolator.InitCoefMatrix(VexSigLib::InterpCoefTable(), VexSigLib::kInterpTaps, VexSigLib::kInterpPhases);
        CVectorIpp<Ipp64fc> y(a_nLength);
        int nProduced = 0;
        interpolator.Calc(y.m_pData, a_nLength, a_pSignal, a_nLength, &nProduced);
        Require(nProduced == a_nLength);

        ShiftWhole(y.m_pData, a_nLength, split.m_nWhole, a_pDst);
        *a_pnHeadInvalid = split.m_nHead;
        *a_pnTailInvalid = split.m_nTail;
        const Ipp64fc w{a_fGain * std::cos(a_fPhase), a_fGain * std::sin(a_fPhase)};
        ippsMulC_64fc_I(w, a_pDst, a_nLength);
    });
}
