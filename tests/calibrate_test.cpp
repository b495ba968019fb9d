// Calibrate and Measure on two-part captures whose parts differ by known
// amounts, and the outputs each failure leaves.
#include "alloc_sweep.h"
#include "nalvor.h"
#include "near.h"
#include "shared_library.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using nvtest::cd;
constexpr double kSentinel = -777.0;
constexpr int kRef = 64, kGap = 16, kMeas = 80, kLen = kRef + kGap + kMeas;
// Estimates on 64 to 128 samples with FFTs of at most 512 points: rounding
// stays near 1e-14, far below any real error (the coarse grid is 1/4 sample).
constexpr double kTol = 1e-11;

// The six outputs, in Calibrate's order, prefilled with a sentinel.
struct Outputs {
    double m_fTimeDiff = kSentinel, m_fPhaseDiff = kSentinel, m_fGainRatio = kSentinel;
    double m_fRefTime = kSentinel, m_fRefPhase = kSentinel, m_fRefGain = kSentinel;
    bool DiffsUntouched() const {
        return m_fTimeDiff == kSentinel && m_fPhaseDiff == kSentinel && m_fGainRatio == kSentinel;
    }
    bool RefsUntouched() const {
        return m_fRefTime == kSentinel && m_fRefPhase == kSentinel && m_fRefGain == kSentinel;
    }
};

struct Layout {
    int m_nLength1 = kLen, m_nLength2 = kLen, m_nRef1 = kRef, m_nRef2 = kRef, m_nGap = kGap;

    // This layout with one field changed.
    Layout With(int Layout::*a_pField, int a_nValue) const {
        Layout l = *this;
        l.*a_pField = a_nValue;
        return l;
    }
};

// A layout and what it stands for.
struct LayoutCase {
    const char* m_Name;
    Layout m_Layout;
};

struct Captures {
    std::vector<Ipp64fc> m_First, m_Second;

    int Calibrate(const Layout& a_L, Outputs* a_pOut) const {
        *a_pOut = Outputs();
        return ::Calibrate(m_First.data(), m_Second.data(), a_L.m_nLength1, a_L.m_nLength2, a_L.m_nRef1, a_L.m_nRef2,
                           a_L.m_nGap, &a_pOut->m_fTimeDiff, &a_pOut->m_fPhaseDiff, &a_pOut->m_fGainRatio,
                           &a_pOut->m_fRefTime, &a_pOut->m_fRefPhase, &a_pOut->m_fRefGain);
    }
    int Measure(const Layout& a_L, double a_fTime, double a_fPhase, double a_fGain, Outputs* a_pOut) const {
        *a_pOut = Outputs();
        return ::Measure(m_First.data(), m_Second.data(), a_L.m_nLength1, a_L.m_nLength2, a_L.m_nRef1, a_L.m_nRef2,
                         a_L.m_nGap, a_fTime, a_fPhase, a_fGain, &a_pOut->m_fTimeDiff, &a_pOut->m_fPhaseDiff,
                         &a_pOut->m_fGainRatio, &a_pOut->m_fRefTime, &a_pOut->m_fRefPhase, &a_pOut->m_fRefGain);
    }
};

// Two captures of white noise, the second equal to the first except that its
// measurement part is multiplied by a_Meas and its gap holds other samples.
Captures Make(cd a_Meas, int a_nGap = kGap) {
    const std::vector<cd> x = nvtest::WhiteNoise(kRef + a_nGap + kMeas, 7);
    Captures c;
    for (int t = 0; t < static_cast<int>(x.size()); ++t) {
        c.m_First.push_back(nvtest::ToIpp(x[t]));
        const bool bGap = t >= kRef && t < kRef + a_nGap;
        c.m_Second.push_back(nvtest::ToIpp(bGap ? cd(40.0, -40.0) : t < kRef ? x[t] : a_Meas * x[t]));
    }
    return c;
}

void ExpectRefsNeutral(const Outputs& a_O) {
    EXPECT_NEAR(a_O.m_fRefTime, 0.0, kTol);
    EXPECT_NEAR(a_O.m_fRefPhase, 0.0, kTol);
    EXPECT_EQ(a_O.m_fRefGain, 1.0); // equal energies
}

TEST(Calibrate, IdenticalCaptures) {
    Outputs o;
    ASSERT_EQ(Make(1.0).Calibrate(Layout(), &o), 0);
    ExpectRefsNeutral(o);
    EXPECT_NEAR(o.m_fTimeDiff, 0.0, kTol);
    EXPECT_NEAR(o.m_fPhaseDiff, 0.0, kTol);
    EXPECT_NEAR(o.m_fGainRatio, 1.0, kTol);
}

TEST(Calibrate, MeasurementPartScaledAndTurned) {
    for (int nGap : {kGap, 0}) {
        SCOPED_TRACE(testing::Message() << "gap " << nGap);
        Outputs o;
        Layout l;
        l.m_nGap = nGap;
        l.m_nLength1 = l.m_nLength2 = kRef + nGap + kMeas;
        EXPECT_EQ(Make(std::polar(2.0, 0.5), nGap).Calibrate(l, &o), 0);
        ExpectRefsNeutral(o);
        EXPECT_NEAR(o.m_fTimeDiff, 0.0, kTol);
        EXPECT_NEAR(o.m_fPhaseDiff, 0.5, kTol);
        EXPECT_NEAR(o.m_fGainRatio, 2.0, kTol);
    }
}

TEST(Calibrate, ExtraSamplesAtTheEndOfLongerPartsAreIgnored) {
    // The second capture's reference part and measurement part each carry
    // samples beyond the first capture's.
    const Captures base = Make(std::polar(2.0, 0.5));
    Captures c;
    c.m_First = base.m_First;
    const Ipp64fc junk{100.0, 100.0};
    c.m_Second.assign(base.m_Second.begin(), base.m_Second.begin() + kRef);
    c.m_Second.insert(c.m_Second.end(), 5, junk);
    c.m_Second.insert(c.m_Second.end(), base.m_Second.begin() + kRef, base.m_Second.end());
    c.m_Second.insert(c.m_Second.end(), 7, junk);
    Layout l;
    l.m_nRef2 = kRef + 5;
    l.m_nLength2 = kLen + 12;
    Outputs o;
    ASSERT_EQ(c.Calibrate(l, &o), 0);
    ExpectRefsNeutral(o);
    EXPECT_NEAR(o.m_fPhaseDiff, 0.5, kTol);
    EXPECT_NEAR(o.m_fGainRatio, 2.0, kTol);
}

TEST(Measure, NeutralCorrectionsGiveCalibrate) {
    const Captures c = Make(std::polar(0.6, -1.4));
    Outputs cal, meas;
    ASSERT_EQ(c.Calibrate(Layout(), &cal), 0);
    ASSERT_EQ(c.Measure(Layout(), 0.0, 0.0, 1.0, &meas), 0);
    // Adding 0 and multiplying by 1 change nothing: equal to the last bit.
    EXPECT_EQ(meas.m_fTimeDiff, cal.m_fTimeDiff);
    EXPECT_EQ(meas.m_fPhaseDiff, cal.m_fPhaseDiff);
    EXPECT_EQ(meas.m_fGainRatio, cal.m_fGainRatio);
    EXPECT_EQ(meas.m_fRefTime, cal.m_fRefTime);
    EXPECT_EQ(meas.m_fRefPhase, cal.m_fRefPhase);
    EXPECT_EQ(meas.m_fRefGain, cal.m_fRefGain);
}

TEST(Measure, CalibrationDifferencesCancel) {
    const Captures c = Make(std::polar(0.6, -1.4));
    Outputs cal, meas;
    ASSERT_EQ(c.Calibrate(Layout(), &cal), 0);
    ASSERT_EQ(c.Measure(Layout(), cal.m_fTimeDiff, cal.m_fPhaseDiff, cal.m_fGainRatio, &meas), 0);
    EXPECT_NEAR(meas.m_fTimeDiff, 0.0, kTol);
    EXPECT_NEAR(meas.m_fPhaseDiff, 0.0, kTol);
    EXPECT_NEAR(meas.m_fGainRatio, 1.0, kTol);
    EXPECT_EQ(meas.m_fRefTime, cal.m_fRefTime + cal.m_fTimeDiff);
    EXPECT_EQ(meas.m_fRefPhase, cal.m_fRefPhase + cal.m_fPhaseDiff);
    EXPECT_EQ(meas.m_fRefGain, cal.m_fRefGain * cal.m_fGainRatio);
}

TEST(Measure, ZeroGainCorrectionGivesInfiniteRatio) {
    Outputs o;
    ASSERT_EQ(Make(2.0).Measure(Layout(), 0.0, 0.0, 0.0, &o), 0);
    EXPECT_EQ(o.m_fRefGain, 0.0);
    EXPECT_EQ(o.m_fGainRatio, std::numeric_limits<double>::infinity());
}

TEST(CalibrateMeasure, FailedReferenceEstimateWritesNothing) {
    const Captures c = Make(2.0);
    const LayoutCase cases[] = {
        {"no reference part", Layout().With(&Layout::m_nRef1, 0)},
        {"reference beyond both captures", Layout().With(&Layout::m_nRef1, kLen + 1).With(&Layout::m_nRef2, kLen + 1)},
        {"negative length", Layout().With(&Layout::m_nLength1, INT_MIN)},
    };
    for (const LayoutCase& row : cases) {
        SCOPED_TRACE(row.m_Name);
        const Layout& l = row.m_Layout;
        Outputs o;
        EXPECT_EQ(c.Calibrate(l, &o), 1);
        EXPECT_TRUE(o.RefsUntouched() && o.DiffsUntouched());
        EXPECT_EQ(c.Measure(l, 0.5, 0.5, 2.0, &o), 1);
        EXPECT_TRUE(o.RefsUntouched() && o.DiffsUntouched());
    }
}

TEST(CalibrateMeasure, FailedMeasurementEstimateKeepsTheReference) {
    const Captures c = Make(2.0);
    const LayoutCase cases[] = {
        {"nothing left to measure", Layout().With(&Layout::m_nGap, kLen - kRef)},
        {"nothing left to measure in the second capture", Layout().With(&Layout::m_nLength2, kRef + kGap)},
        {"measurement part before the buffer", Layout().With(&Layout::m_nGap, -kRef - 1)},
        {"measurement part far before the buffer", Layout().With(&Layout::m_nGap, INT_MIN)},
        {"measurement start beyond 32 bits", Layout().With(&Layout::m_nGap, INT_MAX)},
        {"the same in the second capture only", Layout().With(&Layout::m_nRef2, 1 - kGap + INT_MAX)},
    };
    for (const LayoutCase& row : cases) {
        SCOPED_TRACE(row.m_Name);
        const Layout& l = row.m_Layout;
        Outputs o;
        EXPECT_EQ(c.Calibrate(l, &o), 1);
        ExpectRefsNeutral(o);
        EXPECT_TRUE(o.DiffsUntouched());
        EXPECT_EQ(c.Measure(l, 0.5, -0.25, 2.0, &o), 1);
        EXPECT_NEAR(o.m_fRefTime, 0.5, kTol);
        EXPECT_NEAR(o.m_fRefPhase, -0.25, kTol);
        EXPECT_EQ(o.m_fRefGain, 2.0);
        EXPECT_TRUE(o.DiffsUntouched());
    }
}

TEST(CalibrateMeasure, NullPointersWriteNothing) {
    const Captures c = Make(2.0);
    Outputs o;
    EXPECT_EQ(Calibrate(c.m_First.data(), nullptr, kLen, kLen, kRef, kRef, kGap, &o.m_fTimeDiff, &o.m_fPhaseDiff,
                        &o.m_fGainRatio, &o.m_fRefTime, &o.m_fRefPhase, &o.m_fRefGain),
              1);
    EXPECT_EQ(Calibrate(c.m_First.data(), c.m_Second.data(), kLen, kLen, kRef, kRef, kGap, nullptr, &o.m_fPhaseDiff,
                        &o.m_fGainRatio, &o.m_fRefTime, &o.m_fRefPhase, &o.m_fRefGain),
              1);
    EXPECT_EQ(Measure(nullptr, c.m_Second.data(), kLen, kLen, kRef, kRef, kGap, 0, 0, 1, &o.m_fTimeDiff,
                      &o.m_fPhaseDiff, &o.m_fGainRatio, &o.m_fRefTime, &o.m_fRefPhase, &o.m_fRefGain),
              1);
    EXPECT_EQ(Measure(c.m_First.data(), c.m_Second.data(), kLen, kLen, kRef, kRef, kGap, 0, 0, 1, &o.m_fTimeDiff,
                      &o.m_fPhaseDiff, &o.m_fGainRatio, &o.m_fRefTime, &o.m_fRefPhase, nullptr),
              1);
    EXPECT_TRUE(o.RefsUntouched() && o.DiffsUntouched());
}

// State of the outputs after a failure: 0 nothing written, 1 reference time
// and phase only, 2 the reference estimate (checked against a_Ref).
int Stage(const Outputs& a_O, double a_fRefTime, double a_fRefPhase, double a_fRefGain) {
    EXPECT_TRUE(a_O.DiffsUntouched());
    if (a_O.RefsUntouched())
        return 0;
    EXPECT_NEAR(a_O.m_fRefTime, a_fRefTime, kTol);
    EXPECT_NEAR(a_O.m_fRefPhase, a_fRefPhase, kTol);
    if (a_O.m_fRefGain == kSentinel)
        return 1;
    EXPECT_EQ(a_O.m_fRefGain, a_fRefGain);
    return 2;
}

TEST(CalibrateMeasure, AllocationFailureAtEveryStep) {
    const Captures c = Make(std::polar(2.0, 0.5));
    Outputs o;
    std::vector<int> stages;
    const auto record = [&](double a_fT, double a_fP, double a_fG) {
        return [&, a_fT, a_fP, a_fG](int) { stages.push_back(Stage(o, a_fT, a_fP, a_fG)); };
    };
    const int nCal = nvtest::SweepAllocFailures([&] { return c.Calibrate(Layout(), &o); }, record(0, 0, 1));
    // The reference estimate writes straight into the outputs: its last
    // allocation, after time and phase, leaves those two written.
    ASSERT_EQ(static_cast<int>(stages.size()), nCal); // indexed below
    ASSERT_EQ(nCal % 2, 0);
    for (int k = 0; k < nCal; ++k) {
        SCOPED_TRACE(testing::Message() << "allocation " << k + 1);
        EXPECT_EQ(stages[k], k < nCal / 2 - 1 ? 0 : k == nCal / 2 - 1 ? 1 : 2);
    }

    stages.clear();
    const int nMeas =
        nvtest::SweepAllocFailures([&] { return c.Measure(Layout(), 0.25, -0.1, 2.0, &o); }, record(0.25, -0.1, 2));
    ASSERT_EQ(nMeas, nCal);
    ASSERT_EQ(static_cast<int>(stages.size()), nMeas); // indexed below
    // The corrected reference is written only once it is complete.
    for (int k = 0; k < nMeas; ++k) {
        SCOPED_TRACE(testing::Message() << "allocation " << k + 1);
        EXPECT_EQ(stages[k], k < nMeas / 2 ? 0 : 2);
    }
}

TEST(CalibrateMeasure, SharedLibraryExports) {
    nvtest::SharedLibrary lib;
    const auto cal = lib.Get<int (*)(const Ipp64fc*, const Ipp64fc*, int, int, int, int, int, double*, double*, double*,
                                     double*, double*, double*)>("Calibrate");
    const auto meas = lib.Get<int (*)(const Ipp64fc*, const Ipp64fc*, int, int, int, int, int, double, double, double,
                                      double*, double*, double*, double*, double*, double*)>("Measure");
    const Captures c = Make(std::polar(2.0, 0.5));
    Outputs o;
    ASSERT_EQ(cal(c.m_First.data(), c.m_Second.data(), kLen, kLen, kRef, kRef, kGap, &o.m_fTimeDiff, &o.m_fPhaseDiff,
                  &o.m_fGainRatio, &o.m_fRefTime, &o.m_fRefPhase, &o.m_fRefGain),
              0);
    ExpectRefsNeutral(o);
    EXPECT_NEAR(o.m_fPhaseDiff, 0.5, kTol);
    EXPECT_NEAR(o.m_fGainRatio, 2.0, kTol);
    Outputs m;
    ASSERT_EQ(meas(c.m_First.data(), c.m_Second.data(), kLen, kLen, kRef, kRef, kGap, o.m_fTimeDiff, o.m_fPhaseDiff,
                   o.m_fGainRatio, &m.m_fTimeDiff, &m.m_fPhaseDiff, &m.m_fGainRatio, &m.m_fRefTime, &m.m_fRefPhase,
                   &m.m_fRefGain),
              0);
    EXPECT_NEAR(m.m_fTimeDiff, 0.0, kTol);
    EXPECT_NEAR(m.m_fPhaseDiff, 0.0, kTol);
    EXPECT_NEAR(m.m_fGainRatio, 1.0, kTol);
    EXPECT_EQ(cal(c.m_First.data(), c.m_Second.data(), kLen, kLen, 0, kRef, kGap, &o.m_fTimeDiff, &o.m_fPhaseDiff,
                  &o.m_fGainRatio, &o.m_fRefTime, &o.m_fRefPhase, &o.m_fRefGain),
              1);
}

} // namespace
