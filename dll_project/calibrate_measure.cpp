// Calibrate and Measure: the delay, phase and gain estimate on the reference
// parts of two captures and on their measurement parts, reported as the
// reference estimate and the change from it to the measurement part.
#include "nalvor.h"

#include "export_frame.h"

#include <cstdint>
#include <initializer_list>

namespace Vex_NALVOR {
namespace {

// Refinement passes of every estimate.
constexpr int kPasses = 3;

struct CCaptures {
    const Ipp64fc* m_pSignal1;
    const Ipp64fc* m_pSignal2;
    int m_nLength1, m_nLength2, m_nRefLength1, m_nRefLength2, m_nGap;
};

struct CEstimate {
    double m_fTime, m_fPhase, m_fGain;
};

bool FitsInt32(std::int64_t a_n) { return a_n >= INT32_MIN && a_n <= INT32_MAX; }

// Refuses captures whose reference estimate would read beyond either capture:
// it reads as many samples of each as the shorter reference part holds.
void RequireReferenceInside(const CCaptures& a_C) {
    const int nRef = a_C.m_nRefLength1 <= a_C.m_nRefLength2 ? a_C.m_nRefLength1 : a_C.m_nRefLength2;
    Require(nRef <= a_C.m_nLength1 && nRef <= a_C.m_nLength2);
}

void EstimateReference(const CCaptures& a_C, double* a_pTime, double* a_pPhase, double* a_pGain) {
    ThrowIfFailed(EstTimePhaseGain(a_C.m_pSignal1, a_C.m_pSignal2, a_C.m_nRefLength1, a_C.m_nRefLength2, a_pTime,
                                   a_pPhase, a_pGain, kPasses));
}

// The measurement parts start after reference part and gap. Offsets and
// lengths are formed in 64 bits: a part that would start before its buffer,
// or a value beyond 32 bits, fails instead of wrapping around. A part that
// would start beyond the end of its buffer fails before its start pointer is
// formed (it would have no samples, so the estimate would fail as well).
CEstimate EstimateMeasurement(const CCaptures& a_C) {
    const std::int64_t nStart1 = static_cast<std::int64_t>(a_C.m_nRefLength1) + a_C.m_nGap;
    const std::int64_t nStart2 = static_cast<std::int64_t>(a_C.m_nRefLength2) + a_C.m_nGap;
    const std::int64_t nLen1 = a_C.m_nLength1 - nStart1;
    const std::int64_t nLen2 = a_C.m_nLength2 - nStart2;
    Require(nStart1 >= 0 && nStart2 >= 0 && FitsInt32(nStart1) && FitsInt32(nStart2) && FitsInt32(nLen1) &&
            FitsInt32(nLen2) && nLen1 >= 0 && nLen2 >= 0);
    CEstimate e{0.0, 0.0, 0.0};
    ThrowIfFailed(EstTimePhaseGain(a_C.m_pSignal1 + nStart1, a_C.m_pSignal2 + nStart2, static_cast<int>(nLen1),
                                   static_cast<int>(nLen2), &e.m_fTime, &e.m_fPhase, &e.m_fGain, kPasses));
    return e;
}

// The differences, in this order, each against the reference value read back
// from the caller's output just before it is formed.
void WriteDifferences(const CEstimate& a_Meas, const double* a_pRefTime, const double* a_pRefPhase,
                      const double* a_pRefGain, double* a_pTimeDiff, double* a_pPhaseDiff, double* a_pGainRatio) {
    *a_pTimeDiff = a_Meas.m_fTime - *a_pRefTime;
    *a_pPhaseDiff = a_Meas.m_fPhase - *a_pRefPhase;
    *a_pGainRatio = a_Meas.m_fGain / *a_pRefGain;
}

bool AllSet(std::initializer_list<const void*> a_Pointers) {
    for (const void* p : a_Pointers)
        if (p == nullptr)
            return false;
    return true;
}

} // namespace
} // namespace Vex_NALVOR

extern "C" NALVOR_API int NALVOR_CALL Calibrate(const Ipp64fc* a_pSignal1, const Ipp64fc* a_pSignal2, int a_nLength1,
                                                int a_nLength2, int a_nRefLength1, int a_nRefLength2, int a_nGap,
                                                double* a_pTimeDiff, double* a_pPhaseDiff, double* a_pGainRatio,
                                                double* a_pRefTime, double* a_pRefPhase, double* a_pRefGain) {
    using namespace Vex_NALVOR;
    return RunFramed([&] {
        Require(AllSet(
            {a_pSignal1, a_pSignal2, a_pTimeDiff, a_pPhaseDiff, a_pGainRatio, a_pRefTime, a_pRefPhase, a_pRefGain}));
        const CCaptures c{a_pSignal1, a_pSignal2, a_nLength1, a_nLength2, a_nRefLength1, a_nRefLength2, a_nGap};
        RequireReferenceInside(c);
        EstimateReference(c, a_pRefTime, a_pRefPhase, a_pRefGain);
        const CEstimate meas = EstimateMeasurement(c);
        WriteDifferences(meas, a_pRefTime, a_pRefPhase, a_pRefGain, a_pTimeDiff, a_pPhaseDiff, a_pGainRatio);
    });
}

extern "C" NALVOR_API int NALVOR_CALL Measure(const Ipp64fc* a_pSignal1, const Ipp64fc* a_pSignal2, int a_nLength1,
                                              int a_nLength2, int a_nRefLength1, int a_nRefLength2, int a_nGap,
                                              double a_fTimeCorr, double a_fPhaseCorr, double a_fGainCorr,
                                              double* a_pTimeDiff, double* a_pPhaseDiff, double* a_pGainRatio,
                                              double* a_pRefTime, double* a_pRefPhase, double* a_pRefGain) {
    using namespace Vex_NALVOR;
    return RunFramed([&] {
        Require(AllSet(
            {a_pSignal1, a_pSignal2, a_pTimeDiff, a_pPhaseDiff, a_pGainRatio, a_pRefTime, a_pRefPhase, a_pRefGain}));
        const CCaptures c{a_pSignal1, a_pSignal2, a_nLength1, a_nLength2, a_nRefLength1, a_nRefLength2, a_nGap};
        RequireReferenceInside(c);
        CEstimate ref{0.0, 0.0, 0.0};
        EstimateReference(c, &ref.m_fTime, &ref.m_fPhase, &ref.m_fGain);
        *a_pRefTime = ref.m_fTime + a_fTimeCorr;
        *a_pRefPhase = ref.m_fPhase + a_fPhaseCorr;
        *a_pRefGain = ref.m_fGain * a_fGainCorr;
        const CEstimate meas = EstimateMeasurement(c);
        WriteDifferences(meas, a_pRefTime, a_pRefPhase, a_pRefGain, a_pTimeDiff, a_pPhaseDiff, a_pGainRatio);
    });
}
