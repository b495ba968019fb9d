// The complex FFT object of the estimators: owns one transform plan (FFTSpec_C_64fc)
// of the primitive layer and the work buffer its transforms need, both made
// once at construction so that the transforms themselves allocate nothing.
// Every non-success status of the primitives becomes an exception with a
// fixed message naming class and method.
#ifndef NALVOR_SIGLIB_FFT_ENGINE_H
#define NALVOR_SIGLIB_FFT_ENGINE_H

#include "platform/primitives.h"

#include <cstdint>

namespace VexSigLib {

// Owner of a transform plan of type T and its work buffer. Only the
// complex double-precision plan is provided.
template <class T> class CFft;

template <> class CFft<FFTSpec_C_64fc> {
public:
    // Transforms of length 2^a_nOrder with the primitives' scaling flag and
    // algorithm hint. Throws std::runtime_error when the primitives refuse
    // the plan, CBadAlloc when the work buffer cannot be had; a
    // failed construction leaves nothing allocated.
    CFft(int a_nOrder, int a_nFlag, IppHintAlgorithm a_eHint);
    // Releases what Free has not; a failed release is not reported here,
    // since a destructor may run while another exception unwinds.
    virtual ~CFft();

    CFft(const CFft&) = delete;
    CFft& operator=(const CFft&) = delete;

    // Sizes and allocates the work buffer of m_pSpec; none for a size of 0.
    void AllocWorkBuffer();
    // Releases plan and work buffer. Harmless on an empty object;
    // throws std::runtime_error when the release of the plan fails.
    void Free();

    // Read, never written, by users.
    FFTSpec_C_64fc* m_pSpec;
    int m_nWorkBufferSize;
    std::uint8_t* m_pWorkBuffer;
};

template <class T> class CFftC;

// Complex-to-complex transforms. With the flag kFftDivInvByN the forward
// transform is unscaled and the inverse divided by N.
template <> class CFftC<FFTSpec_C_64fc> : public CFft<FFTSpec_C_64fc> {
public:
    CFftC(int a_nOrder, int a_nFlag, IppHintAlgorithm a_eHint) : CFft(a_nOrder, a_nFlag, a_eHint) {}
    ~CFftC() override {}

    // X[k] = sum of x[t] e^(-2*pi*i*k*t/N) over 2^order samples. a_pSrc is
    // not modified. Throws std::runtime_error on failure.
    void FFTFwd(const Ipp64fc* a_pSrc, Ipp64fc* a_pDst);
    // The inverse, e^(+2*pi*i*k*t/N), scaled as the flag says.
    void FFTInv(const Ipp64fc* a_pSrc, Ipp64fc* a_pDst);
};

} // namespace VexSigLib

#endif
