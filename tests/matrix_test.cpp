// The coefficient matrix: shape, storage and byte accounting.
#include "platform/alloc_fault.h"
#include "siglib/matrix_ipp.h"

#include <gtest/gtest.h>

#include <climits>
#include <new>

namespace {

using VexSigLib::CMatrixIpp;
using VexSigLib::g_nBytesInUse;

TEST(Matrix, NeverResizedHoldsNothing) {
    const int nBefore = g_nBytesInUse;
    const long long nRequests = nvp::AllocRequestCount();
    {
        CMatrixIpp<double, 0> m;
        EXPECT_EQ(m.m_nRows, 0);
        EXPECT_EQ(m.m_nCols, 0);
        EXPECT_EQ(m.m_pData, nullptr);
    }
    EXPECT_EQ(g_nBytesInUse, nBefore);
    EXPECT_EQ(nvp::AllocRequestCount(), nRequests);
}

TEST(Matrix, ReshapeKeepsStorageAndContents) {
    const int nBefore = g_nBytesInUse;
    CMatrixIpp<double, 0> m;
    m.Resize(4, 6);
    ASSERT_NE(m.m_pData, nullptr);
    EXPECT_EQ(m.m_pData, m.m_Storage.m_pData);
    EXPECT_EQ(g_nBytesInUse, nBefore + 4 * 6 * 8);
    for (int i = 0; i < 24; ++i)
        m.m_pData[i] = i;
    const double* pOld = m.m_pData;
    const long long nRequests = nvp::AllocRequestCount();
    m.Resize(3, 8);
    EXPECT_EQ(m.m_nRows, 3);
    EXPECT_EQ(m.m_nCols, 8);
    EXPECT_EQ(m.m_pData, pOld);
    EXPECT_EQ(nvp::AllocRequestCount(), nRequests);
    EXPECT_EQ(m.m_pData[2 * m.m_nCols + 5], 21.0); // row-major: element (2, 5) of 3 x 8
    EXPECT_EQ(g_nBytesInUse, nBefore + 24 * 8);
}

TEST(Matrix, ResizeToNothingFrees) {
    const int nBefore = g_nBytesInUse;
    CMatrixIpp<double, 0> m;
    const int shapes[][2] = {{0, 5}, {5, 0}, {-2, 3}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape[0] << " x " << shape[1]);
        m.Resize(2, 3);
        EXPECT_EQ(g_nBytesInUse, nBefore + 48);
        m.Resize(shape[0], shape[1]);
        EXPECT_EQ(m.m_nRows, shape[0]);
        EXPECT_EQ(m.m_nCols, shape[1]);
        EXPECT_EQ(m.m_pData, nullptr);
        EXPECT_EQ(m.m_Storage.m_nLength, 0);
        EXPECT_EQ(g_nBytesInUse, nBefore);
    }
}

TEST(Matrix, GrowingReallocatesAndDestructionReturnsTheBytes) {
    const int nBefore = g_nBytesInUse;
    {
        CMatrixIpp<double, 0> m;
        m.Resize(65, 24);
        EXPECT_EQ(g_nBytesInUse, nBefore + 65 * 24 * 8);
        m.Resize(3, 3);
        EXPECT_EQ(g_nBytesInUse, nBefore + 72);
    }
    EXPECT_EQ(g_nBytesInUse, nBefore);
}

TEST(Matrix, FailedResizeThrowsAndCanBeDestroyed) {
    const int nBefore = g_nBytesInUse;
    {
        CMatrixIpp<double, 0> m;
        m.Resize(2, 2);
        nvp::SetAllocFailure(1);
        EXPECT_THROW(m.Resize(4, 4), std::bad_alloc);
        EXPECT_TRUE(nvp::AllocFailureDelivered());
        EXPECT_EQ(m.m_nRows, 4); // the new shape is already recorded
        EXPECT_EQ(g_nBytesInUse, nBefore);
        // A product beyond 32 bits is refused, not wrapped to a small block.
        EXPECT_THROW(m.Resize(INT_MAX, 4), std::bad_alloc);
    }
    EXPECT_EQ(g_nBytesInUse, nBefore);
}

} // namespace
