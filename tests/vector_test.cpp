// Signal vectors and their byte accounting.
#include "near.h"
#include "platform/alloc_fault.h"
#include "siglib/vector_ipp.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace {

using VexSigLib::CVectorBase;
using VexSigLib::CVectorIpp;
using VexSigLib::g_nBytesInUse;
using VexSigLib::g_nPeakBytes;

TEST(Vector, EmptyVectorsAllocateNothing) {
    const int nBefore = g_nBytesInUse;
    const long long nRequests = nvp::AllocRequestCount();
    {
        CVectorIpp<Ipp64fc> a;
        CVectorIpp<double> b(0);
        EXPECT_EQ(a.m_nLength, 0);
        EXPECT_EQ(a.m_pData, nullptr);
        EXPECT_TRUE(a.m_bOwner);
        EXPECT_EQ(b.m_pData, nullptr);
    }
    EXPECT_EQ(g_nBytesInUse, nBefore);
    EXPECT_EQ(nvp::AllocRequestCount(), nRequests);
}

TEST(Vector, CountsBytesOfBothElementTypes) {
    const int nBefore = g_nBytesInUse;
    {
        CVectorIpp<Ipp64fc> c(100);
        EXPECT_EQ(g_nBytesInUse, nBefore + 1600);
        CVectorIpp<double> d(50);
        EXPECT_EQ(g_nBytesInUse, nBefore + 2000);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c.m_pData) % 64, 0u);
        c.m_pData[99] = Ipp64fc{1, 2};
        d.m_pData[49] = 3.0;
    }
    EXPECT_EQ(g_nBytesInUse, nBefore);
    EXPECT_GE(g_nPeakBytes, nBefore + 2000);
}

TEST(Vector, ResizeKeepsOrDiscards) {
    const int nBefore = g_nBytesInUse;
    CVectorIpp<double> v(10);
    v.m_pData[3] = 42.0;
    double* pOld = v.m_pData;
    v.Resize(10); // same length: storage and contents kept
    EXPECT_EQ(v.m_pData, pOld);
    EXPECT_EQ(v.m_pData[3], 42.0);
    EXPECT_EQ(g_nBytesInUse, nBefore + 80);
    v.Resize(4); // shrinking also reallocates
    EXPECT_EQ(v.m_nLength, 4);
    EXPECT_EQ(g_nBytesInUse, nBefore + 32);
    v.Resize(-3); // negative counts as 0
    EXPECT_EQ(v.m_nLength, 0);
    EXPECT_EQ(v.m_pData, nullptr);
    EXPECT_EQ(g_nBytesInUse, nBefore);
    v.Resize(7);
    EXPECT_EQ(v.m_nLength, 7);
    EXPECT_NE(v.m_pData, nullptr);
    EXPECT_EQ(g_nBytesInUse, nBefore + 56);
}

TEST(Vector, DestroyedThroughBasePointer) {
    const int nBefore = g_nBytesInUse;
    std::unique_ptr<CVectorBase<Ipp64fc>> p(new CVectorIpp<Ipp64fc>(8));
    EXPECT_EQ(g_nBytesInUse, nBefore + 128);
    p->Resize(2); // through the virtual slot
    EXPECT_EQ(g_nBytesInUse, nBefore + 32);
    p.reset();
    EXPECT_EQ(g_nBytesInUse, nBefore);
}

TEST(Vector, AllocationFailureThrowsAndCountsNothing) {
    const int nBefore = g_nBytesInUse;
    nvp::SetAllocFailure(1);
    EXPECT_THROW_MSG(CVectorIpp<Ipp64fc> v(10), std::bad_alloc, "bad allocation");
    EXPECT_EQ(g_nBytesInUse, nBefore);

    {
        CVectorIpp<double> v(10);
        nvp::SetAllocFailure(1);
        EXPECT_THROW_MSG(v.Resize(20), std::bad_alloc, "bad allocation");
        // The old block is gone and uncounted; the vector is empty.
        EXPECT_EQ(v.m_pData, nullptr);
        EXPECT_EQ(v.m_nLength, 0);
        EXPECT_EQ(g_nBytesInUse, nBefore);
    }
    EXPECT_EQ(g_nBytesInUse, nBefore);
}

TEST(Vector, LengthsOutsideThe32BitByteRangeAreRefusedUpFront) {
    const int nBefore = g_nBytesInUse;
    const long long nRequests = nvp::AllocRequestCount();
    EXPECT_THROW(CVectorIpp<double> v(-1), std::bad_alloc);
    EXPECT_THROW(CVectorIpp<Ipp64fc> v(INT_MAX / 16 + 1), std::bad_alloc);
    EXPECT_THROW(CVectorIpp<double> v(INT_MAX / 8 + 1), std::bad_alloc);
    CVectorIpp<Ipp64fc> w;
    EXPECT_THROW(w.Resize(INT_MAX), std::bad_alloc);
    EXPECT_EQ(nvp::AllocRequestCount(), nRequests); // never reached the allocator
    EXPECT_EQ(g_nBytesInUse, nBefore);
    EXPECT_EQ(CVectorIpp<Ipp64fc>::kMaxLength, 134217727);
    EXPECT_EQ(CVectorIpp<double>::kMaxLength, 268435455);
}

TEST(Vector, StorageBeyondTheCountersRangeIsRefused) {
    // As if other vectors already held nearly 2 GiB: one more block that the
    // 32-bit counter could not count is refused, and nothing is counted.
    const std::int32_t nHeld = INT32_MAX - 100 - g_nBytesInUse;
    g_nBytesInUse += nHeld;
    EXPECT_THROW_MSG(CVectorIpp<Ipp64fc> v(7), std::bad_alloc, "bad allocation"); // 112 bytes
    EXPECT_EQ(g_nBytesInUse, INT32_MAX - 100);
    {
        CVectorIpp<double> w(12); // 96 bytes still fit
        EXPECT_EQ(g_nBytesInUse, INT32_MAX - 4);
        EXPECT_EQ(g_nPeakBytes, INT32_MAX - 4);
    }
    g_nBytesInUse -= nHeld;
}

} // namespace
