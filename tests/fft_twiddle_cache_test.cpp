// Sharing of twiddle tables between FFT plans: one table per order, plans
// that outlive the cache's copy, the bounds of the cache, injected failures
// and concurrent use.
#include "platform/alloc_fault.h"
#include "platform/cache_switch.h"
#include "platform/fft_layout.h"
#include "platform/fft_twiddle_cache.h"
#include "platform/primitives.h"
#include "threads.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// True when the forward transform of a unit impulse at 0 under a_pSpec is 1
// in every bin: exact in every stage, whichever table the plan holds.
bool ImpulseGivesOnes(const FFTSpec_C_64fc* a_pSpec, int a_nOrder) {
    const int n = 1 << a_nOrder;
    std::vector<Ipp64fc> x(n, Ipp64fc{0.0, 0.0}), y(n);
    x[0] = Ipp64fc{1.0, 0.0};
    int nBytes = 0;
    ippsFFTGetBufSize_C_64fc(a_pSpec, &nBytes);
    std::uint8_t* pBuf = nBytes > 0 ? ippsMalloc_8u(nBytes) : nullptr;
    const bool bRan = ippsFFTFwd_CToC_64fc(x.data(), y.data(), a_pSpec, pBuf) == kIppOk;
    ippsFree(pBuf);
    bool bOnes = bRan;
    for (const Ipp64fc& v : y)
        bOnes = bOnes && v.re == 1.0 && v.im == 0.0;
    return bOnes;
}

// True when a_Table holds exactly what a fresh build of a_nOrder gives.
bool SameAsFreshBuild(const nvp::FftTwiddleTable& a_Table, int a_nOrder) {
    std::vector<Ipp64fc> fresh(nvp::FftTwiddleCount(a_nOrder));
    nvp::FillFftTwiddles(a_nOrder, fresh.data());
    for (std::size_t i = 0; i < fresh.size(); ++i)
        if (a_Table.get()[i].re != fresh[i].re || a_Table.get()[i].im != fresh[i].im)
            return false;
    return true;
}

TEST(FftTwiddleCache, PlansOfOneOrderShareOneTable) {
    if (!nvp::CachesEnabled())
        GTEST_SKIP() << "caches switched off";
    nvp::ClearFftTwiddleCache();
    const nvp::FftTwiddleTable a = nvp::AcquireFftTwiddles(10);
    const nvp::FftTwiddleTable b = nvp::AcquireFftTwiddles(10);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_NE(nvp::AcquireFftTwiddles(11), a);
    EXPECT_TRUE(SameAsFreshBuild(a, 10));
}

TEST(FftTwiddleCache, PlanKeepsItsTableWhenTheCacheDropsIt) {
    FFTSpec_C_64fc* pSpec = nullptr;
    ASSERT_EQ(ippsFFTInitAlloc_C_64fc(&pSpec, 9, kFftDivInvByN, ippAlgHintNone), kIppOk);
    nvp::ClearFftTwiddleCache();
    for (int nOrder = 3; nOrder < 3 + 2 * nvp::kMaxCachedTwiddleTables; ++nOrder)
        nvp::AcquireFftTwiddles(nOrder); // churns the cache
    EXPECT_TRUE(ImpulseGivesOnes(pSpec, 9));
    EXPECT_EQ(ippsFFTFree_C_64fc(pSpec), kIppOk);
}

TEST(FftTwiddleCache, KeepsTheMostRecentOrdersOnly) {
    if (!nvp::CachesEnabled())
        GTEST_SKIP() << "caches switched off";
    nvp::ClearFftTwiddleCache();
    // Held here, so that a rebuilt table of order 3 cannot reuse its address.
    const nvp::FftTwiddleTable oldest = nvp::AcquireFftTwiddles(3);
    std::vector<nvp::FftTwiddleTable> newer;
    for (int nOrder = 4; nOrder < 4 + nvp::kMaxCachedTwiddleTables; ++nOrder)
        newer.push_back(nvp::AcquireFftTwiddles(nOrder));
    EXPECT_NE(nvp::AcquireFftTwiddles(3), oldest); // dropped: one order more than fits
    EXPECT_TRUE(SameAsFreshBuild(oldest, 3));      // and still whole for its holder
    EXPECT_EQ(nvp::AcquireFftTwiddles(3 + nvp::kMaxCachedTwiddleTables), newer.back());
}

TEST(FftTwiddleCache, SwitchedOffEveryPlanBuildsItsOwn) {
    if (nvp::CachesEnabled())
        GTEST_SKIP() << "the cache is on (NALVOR_CACHES=0 turns it off)";
    const nvp::FftTwiddleTable a = nvp::AcquireFftTwiddles(10);
    const nvp::FftTwiddleTable b = nvp::AcquireFftTwiddles(10);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(SameAsFreshBuild(b, 10));
}

TEST(FftTwiddleCache, InjectedFailureStillFailsACachedPlan) {
    FFTSpec_C_64fc* pSpec = nullptr;
    ASSERT_EQ(ippsFFTInitAlloc_C_64fc(&pSpec, 12, kFftDivInvByN, ippAlgHintNone), kIppOk);
    ASSERT_EQ(ippsFFTFree_C_64fc(pSpec), kIppOk); // order 12 is now cached
    nvp::SetAllocFailure(1);
    EXPECT_EQ(ippsFFTInitAlloc_C_64fc(&pSpec, 12, kFftDivInvByN, ippAlgHintNone), kIppMemAllocErr);
    EXPECT_TRUE(nvp::AllocFailureDelivered());
    nvp::SetAllocFailure(0);
}

TEST(FftTwiddleCache, ConcurrentPlansTransformCorrectly) {
    // Threads make, use and free plans of overlapping orders while others
    // churn the cache, so tables are shared, dropped and rebuilt under them.
    nvtest::ExpectAllThreadsSucceed(4, [](int a_nThread) {
        bool bOk = true;
        for (int i = 0; i < 60; ++i) {
            const int nOrder = 3 + (3 * a_nThread + i) % 10;
            FFTSpec_C_64fc* pSpec = nullptr;
            if (ippsFFTInitAlloc_C_64fc(&pSpec, nOrder, kFftDivInvByN, ippAlgHintNone) != kIppOk)
                return false;
            bOk = bOk && ImpulseGivesOnes(pSpec, nOrder);
            ippsFFTFree_C_64fc(pSpec);
        }
        return bOk;
    });
}

} // namespace
