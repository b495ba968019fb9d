// GetMeasPart through the shared library's exported symbol, as a host calls it.
#include "nalvor.h"
#include "shared_library.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using GetMeasPartFn = int (*)(const Ipp64fc*, int, int, int, Ipp64fc*);

class MeasPart : public testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 10; ++i)
            m_Capture[i] = Ipp64fc{static_cast<double>(i), -static_cast<double>(i)};
        m_Dst.assign(12, Ipp64fc{-9.0, -9.0});
    }
    bool DstUntouched() const {
        for (const Ipp64fc& z : m_Dst)
            if (z.re != -9.0 || z.im != -9.0)
                return false;
        return true;
    }
    nvtest::SharedLibrary m_Lib;
    GetMeasPartFn m_Fn = m_Lib.Get<GetMeasPartFn>("GetMeasPart");
    Ipp64fc m_Capture[10];
    std::vector<Ipp64fc> m_Dst;
};

TEST_F(MeasPart, CopiesTheSamplesAfterReferenceAndGap) {
    ASSERT_EQ(m_Fn(m_Capture, 10, 3, 2, m_Dst.data()), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m_Dst[i].re, 5.0 + i);
    EXPECT_EQ(m_Dst[5].re, -9.0); // nothing beyond the count
}

TEST_F(MeasPart, NoReferenceNoGapCopiesEverything) {
    ASSERT_EQ(m_Fn(m_Capture, 10, 0, 0, m_Dst.data()), 0);
    EXPECT_EQ(m_Dst[9].im, -9.0 + 0.0 * m_Dst[9].im); // sample 9 is (9, -9)
    EXPECT_EQ(m_Dst[9].re, 9.0);
    EXPECT_EQ(m_Dst[10].re, -9.0);
}

TEST_F(MeasPart, EmptyOrInvalidPartsFailAndWriteNothing) {
    struct Case {
        const char* m_Name;
        int m_nLength, m_nRef, m_nGap;
    };
    const Case cases[] = {
        {"count 0", 10, 6, 4},
        {"count negative", 10, 8, 4},
        {"start before the buffer", 10, -3, 0},
        {"start before the buffer through the gap", 10, 1, -2},
        {"start overflows 32 bits", 10, INT_MAX, INT_MAX},
        {"negative length", INT_MIN, 0, 0},
        {"start far below zero", INT_MAX, INT_MIN, INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        EXPECT_EQ(m_Fn(m_Capture, c.m_nLength, c.m_nRef, c.m_nGap, m_Dst.data()), 1);
        EXPECT_TRUE(DstUntouched());
    }
    EXPECT_EQ(m_Fn(m_Capture, 10, 2, 2, nullptr), 1);
    EXPECT_EQ(m_Fn(nullptr, 10, 2, 2, m_Dst.data()), 1);
    EXPECT_TRUE(DstUntouched());
}

} // namespace
