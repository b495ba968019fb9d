#include "fft_plan.h"

#include "work_buffer.h"

#include <new>

namespace nalvor_analysis {

CFftPlan::CFftPlan(int a_nOrder) {
    if (ippsFFTInitAlloc_C_64fc(&m_pSpec, a_nOrder, kFftNoDivByAny, ippAlgHintNone) != kIppOk ||
        ippsFFTGetBufSize_C_64fc(m_pSpec, &m_nBuffer) != kIppOk) {
        ippsFFTFree_C_64fc(m_pSpec);
        throw std::bad_alloc();
    }
}

CFftPlan::~CFftPlan() { ippsFFTFree_C_64fc(m_pSpec); }

void CFftPlan::Forward(Ipp64fc* a_pX) const {
    CWork<unsigned char> buffer(m_nBuffer);
    if (ippsFFTFwd_CToC_64fc(a_pX, a_pX, m_pSpec, buffer.data()) != kIppOk)
        throw std::bad_alloc();
}

int OrderAtLeast(int a_n) {
    int k = 0;
    while ((1 << k) < a_n)
        ++k;
    return k;
}

} // namespace nalvor_analysis
