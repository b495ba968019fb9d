#include "fft_engine.h"

#include "bad_alloc.h"

#include <stdexcept>

namespace VexSigLib {

CFft<FFTSpec_C_64fc>::CFft(int a_nOrder, int a_nFlag, IppHintAlgorithm a_eHint)
    : m_pSpec(nullptr), m_nWorkBufferSize(0), m_pWorkBuffer(nullptr) {
    if (ippsFFTInitAlloc_C_64fc(&m_pSpec, a_nOrder, a_nFlag, a_eHint) != kIppOk) {
        m_pSpec = nullptr;
        throw std::runtime_error("CFft::CFft(): Ipp error.");
    }
    try {
        AllocWorkBuffer();
    } catch (...) {
        // No destructor runs for a failed constructor: release here.
        ippsFFTFree_C_64fc(m_pSpec);
        m_pSpec = nullptr;
        throw;
    }
}

CFft<FFTSpec_C_64fc>::~CFft() {
    try {
        Free();
    } catch (...) {
        // Cannot happen for a plan made by the constructor.
    }
}

void CFft<FFTSpec_C_64fc>::AllocWorkBuffer() {
    if (ippsFFTGetBufSize_C_64fc(m_pSpec, &m_nWorkBufferSize) != kIppOk)
        throw std::runtime_error("CFft::AllocWorkBuffer(): Ipp error.");
    if (m_nWorkBufferSize == 0) {
        m_pWorkBuffer = nullptr; // the transforms then take a null buffer
        return;
    }
    m_pWorkBuffer = ippsMalloc_8u(m_nWorkBufferSize);
    if (m_pWorkBuffer == nullptr)
        throw CBadAlloc();
}

void CFft<FFTSpec_C_64fc>::Free() {
    bool bFailed = false;
    if (m_pSpec != nullptr) {
        bFailed = ippsFFTFree_C_64fc(m_pSpec) != kIppOk;
        m_pSpec = nullptr;
    }
    if (m_pWorkBuffer != nullptr)
        ippsFree(m_pWorkBuffer);
    m_pWorkBuffer = nullptr;
    m_nWorkBufferSize = 0;
    if (bFailed)
        throw std::runtime_error("CFft::Free(): Ipp error.");
}

void CFftC<FFTSpec_C_64fc>::FFTFwd(const Ipp64fc* a_pSrc, Ipp64fc* a_pDst) {
    if (ippsFFTFwd_CToC_64fc(a_pSrc, a_pDst, m_pSpec, m_pWorkBuffer) != kIppOk)
        throw std::runtime_error("CFftC::FFTFwd(): Ipp error.");
}

void CFftC<FFTSpec_C_64fc>::FFTInv(const Ipp64fc* a_pSrc, Ipp64fc* a_pDst) {
    if (ippsFFTInv_CToC_64fc(a_pSrc, a_pDst, m_pSpec, m_pWorkBuffer) != kIppOk)
        throw std::runtime_error("CFftC::FFTInv(): Ipp error.");
}

} // namespace VexSigLib
