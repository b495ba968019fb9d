// Measure on two-part captures of any layout, with corrections of any value.
#include "calibrate_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* a_pData, std::size_t a_nSize) {
    return nvfuzz::FuzzTwoPartCapture(
        a_pData, a_nSize,
        [](const Ipp64fc* a_p1, const Ipp64fc* a_p2, int a_nL1, int a_nL2, int a_nR1, int a_nR2, int a_nGap,
           const double* a_pCorr, nvfuzz::Outputs<double, 6>& a_Out, unsigned a_nNull) {
            return Measure(a_p1, a_p2, a_nL1, a_nL2, a_nR1, a_nR2, a_nGap, a_pCorr[0], a_pCorr[1], a_pCorr[2],
                           a_Out.Ptr(0, a_nNull), a_Out.Ptr(1, a_nNull), a_Out.Ptr(2, a_nNull), a_Out.Ptr(3, a_nNull),
                           a_Out.Ptr(4, a_nNull), a_Out.Ptr(5, a_nNull));
        });
}
