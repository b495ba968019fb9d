// The FFT object: transforms against exact results, ownership, and the fixed
// messages of its failures.
#include "circle.h"
#include "near.h"
#include "platform/alloc_fault.h"
#include "siglib/bad_alloc.h"
#include "siglib/fft_engine.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

using nvtest::cd;
using nvtest::kPi;
using nvtest::ToC;
using nvtest::ToIpp;
using Fft = VexSigLib::CFftC<FFTSpec_C_64fc>;

TEST(Fft, OrderZeroCopiesTheSample) {
    Fft fft(0, kFftDivInvByN, ippAlgHintNone);
    EXPECT_NE(fft.m_pSpec, nullptr);
    EXPECT_EQ(fft.m_nWorkBufferSize, 0);
    EXPECT_EQ(fft.m_pWorkBuffer, nullptr); // a size of 0 allocates nothing
    const Ipp64fc x{1.25, -3.5};
    Ipp64fc y{0, 0}, z{0, 0};
    fft.FFTFwd(&x, &y);
    fft.FFTInv(&y, &z);
    EXPECT_EQ(y.re, 1.25);
    EXPECT_EQ(y.im, -3.5);
    EXPECT_EQ(z.re, 1.25);
    EXPECT_EQ(z.im, -3.5);
}

TEST(Fft, ImpulseAndToneGiveExactSpectra) {
    const int nOrder = 6, n = 64, k0 = 5;
    Fft fft(nOrder, kFftDivInvByN, ippAlgHintNone);
    EXPECT_EQ(fft.m_nWorkBufferSize, n * 16);
    std::vector<Ipp64fc> impulse(n, Ipp64fc{0, 0}), tone(n), out(n);
    impulse[0] = Ipp64fc{1, 0};
    fft.FFTFwd(impulse.data(), out.data());
    // Twiddles are correctly rounded: a few ulps of error in any bin.
    EXPECT_TRUE(nvtest::ComplexArraysNear(ToC(out), std::vector<cd>(n, cd(1, 0)), 1e-15));
    for (int t = 0; t < n; ++t)
        tone[t] = ToIpp(std::polar(1.0, 2 * kPi * k0 * t / n));
    fft.FFTFwd(tone.data(), out.data());
    std::vector<cd> want(n, cd(0, 0));
    want[k0] = cd(n, 0); // the forward kernel is e^(-2*pi*i*k*t/N), unscaled
    EXPECT_TRUE(nvtest::ComplexArraysNear(ToC(out), want, 1e-12));
}

TEST(Fft, MatchesDftAndRoundTrips) {
    const int nOrder = 7, n = 128;
    const std::vector<cd> x = nvtest::WhiteNoise(n, 11);
    const std::vector<Ipp64fc> in = ToIpp(x);
    std::vector<Ipp64fc> spectrum(n), back(n);
    Fft fft(nOrder, kFftDivInvByN, ippAlgHintNone);
    fft.FFTFwd(in.data(), spectrum.data());
    fft.FFTInv(spectrum.data(), back.data());
    // Radix-2 error grows like log2(N) ulps of the spectrum's scale sqrt(N).
    EXPECT_TRUE(nvtest::ComplexArraysNear(ToC(spectrum), nvtest::NaiveDft(x, -1), 1e-13, std::sqrt(n)));
    EXPECT_TRUE(nvtest::ComplexArraysNear(ToC(back), x, 1e-14)); // inverse divides by N
    for (int i = 0; i < n; ++i)                                  // the source is left alone
        EXPECT_EQ(ToC(in[i]), x[i]);
}

TEST(Fft, RefusedPlanThrowsFromConstructor) {
    EXPECT_THROW_MSG(Fft(-1, kFftDivInvByN, ippAlgHintNone), std::runtime_error, "CFft::CFft(): Ipp error.");
    EXPECT_THROW_MSG(Fft(kFftMaxOrder + 1, kFftDivInvByN, ippAlgHintNone), std::runtime_error,
                     "CFft::CFft(): Ipp error.");
    EXPECT_THROW_MSG(Fft(3, 3, ippAlgHintNone), std::runtime_error, "CFft::CFft(): Ipp error.");
}

TEST(Fft, FailedPrimitivesThrowTheirMessages) {
    Fft fft(3, kFftDivInvByN, ippAlgHintNone);
    std::vector<Ipp64fc> x(8, Ipp64fc{1, 0});
    EXPECT_THROW_MSG(fft.FFTFwd(nullptr, x.data()), std::runtime_error, "CFftC::FFTFwd(): Ipp error.");
    EXPECT_THROW_MSG(fft.FFTInv(x.data(), nullptr), std::runtime_error, "CFftC::FFTInv(): Ipp error.");
    fft.Free(); // without a plan the size query fails
    EXPECT_THROW_MSG(fft.AllocWorkBuffer(), std::runtime_error, "CFft::AllocWorkBuffer(): Ipp error.");
}

TEST(Fft, FreeTwiceReleasesNothingTwice) {
    Fft fft(4, kFftDivInvByN, ippAlgHintNone);
    EXPECT_NE(fft.m_pWorkBuffer, nullptr);
    fft.Free();
    EXPECT_EQ(fft.m_pSpec, nullptr);
    EXPECT_EQ(fft.m_pWorkBuffer, nullptr);
    EXPECT_EQ(fft.m_nWorkBufferSize, 0);
    EXPECT_NO_THROW(fft.Free());
    // The destructor follows; a double release would show under ASan.
}

TEST(Fft, WorkBufferFailureReleasesThePlan) {
    // The plan is the first allocation, the work buffer the second.
    nvp::SetAllocFailure(2);
    EXPECT_THROW_MSG(Fft(5, kFftDivInvByN, ippAlgHintNone), VexSigLib::CBadAlloc, "bad allocation");
    EXPECT_TRUE(nvp::AllocFailureDelivered());
    // Without a plan there is nothing to release: the primitives'
    // own refusal surfaces as the constructor's error.
    nvp::SetAllocFailure(1);
    EXPECT_THROW_MSG(Fft(5, kFftDivInvByN, ippAlgHintNone), std::runtime_error, "CFft::CFft(): Ipp error.");
    nvp::SetAllocFailure(0);
}

} // namespace
