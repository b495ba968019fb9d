// A forward complex FFT of one length on the primitive layer, owning its plan.
// Its work buffer (as long as the transform) is taken for each transform and
// given back after it, so that the storage serves the estimate's other
// arrays between transforms; the allocator's cache of freed blocks makes
// taking it again cheap.
#ifndef NALVOR_ANALYSIS_FFT_PLAN_H
#define NALVOR_ANALYSIS_FFT_PLAN_H

#include "platform/primitives.h"

struct FFTSpec_C_64fc;

namespace nalvor_analysis {

class CFftPlan {
public:
    explicit CFftPlan(int a_nOrder); // throws std::bad_alloc when it cannot be made
    ~CFftPlan();
    CFftPlan(const CFftPlan&) = delete;
    CFftPlan& operator=(const CFftPlan&) = delete;

    // In place, unscaled, kernel e^(-2 pi i k t / N), on 2^order samples.
    // Throws std::bad_alloc when its work buffer cannot be had.
    void Forward(Ipp64fc* a_pX) const;

private:
    FFTSpec_C_64fc* m_pSpec = nullptr;
    int m_nBuffer = 0; // bytes of the work buffer
};

// Order of the power of two at or above a_n.
int OrderAtLeast(int a_n);

} // namespace nalvor_analysis

#endif
