#include "fft_plan.h"

#include <new>

namespace nalvor_analysis {

CFftPlan::CFftPlan(int a_nOrder) {
    int nBuf = 0;
    if (ippsFFTInitAlloc_C_64fc(&m_pSpec, a_nOrder, kFftNoDivByAny, ippAlgHintNone) != kIppOk ||
        ippsFFTGetBufSize_C_64fc(m_pSpec, &nBuf) != kIppOk) {
        ippsFFTFree_C_64fc(m_pSpec);
        throw std::bad_alloc();
    }
    if (nBuf > 0) {
        m_pBuffer = ippsMalloc_8u(nBuf);
        if (m_pBuffer == nullptr) {
            ippsFFTFree_C_64fc(m_pSpec);
            throw std::bad_alloc();
        }
    }
}

CFftPlan::~CFftPlan() {
    ippsFree(m_pBuffer);
    ippsFFTFree_C_64fc(m_pSpec);
}

void CFftPlan::Forward(Ipp64fc* a_pX) const {
    if (ippsFFTFwd_CToC_64fc(a_pX, a_pX, m_pSpec, m_pBuffer) != kIppOk)
        throw std::bad_alloc();
}

int OrderAtLeast(int a_n) {
    int k = 0;
    while ((1 << k) < a_n)
        ++k;
    return k;
}

} // namespace nalvor_analysis
