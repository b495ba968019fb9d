// The interpolation coefficient table: its design rule, reference rows and
// the properties the interpolator relies on.
#include "circle.h"
#include "near.h"
#include "siglib/interp_coef_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using VexSigLib::InterpCoefTable;
using VexSigLib::kInterpPhases;
using VexSigLib::kInterpTaps;

constexpr int kT = 24;
constexpr int kP = 64;
static_assert(kInterpTaps == kT && kInterpPhases == kP, "24 taps, 64 phases");

// Stored entries agree with their exact design within 2e-11; two double
// solves may differ by twice that, and the agreed bound is 1e-10.
constexpr double kTableTol = 1e-10;
// Row 64 - p against row p reversed: the design is symmetric, the table
// keeps that to within 2e-11.
constexpr double kSymmetryTol = 2e-11;

double Coef(int a_nRow, int a_nTap) { return InterpCoefTable()[a_nRow * kT + a_nTap]; }

double Sinc(double a_fX) {
    using nvtest::kPi;
    return a_fX == 0.0 ? 1.0 : std::sin(kPi * a_fX) / (kPi * a_fX);
}

// The design, solved here independently: the normal equations
// A[k][l] = sinc(0.8 (k - l)) (diagonal 1 + 1e-10), b[k] = sinc(0.8 (k - D)),
// D = 11 + p/64, for all 64 right-hand sides at once, by Gaussian elimination
// with partial pivoting in double.
std::vector<std::vector<double>> DesignTable() {
    std::vector<std::vector<double>> a(kT, std::vector<double>(kT + kP));
    for (int k = 0; k < kT; ++k) {
        for (int l = 0; l < kT; ++l)
            a[k][l] = k == l ? 1.0 + 1e-10 : Sinc(0.8 * (k - l));
        for (int p = 0; p < kP; ++p)
            a[k][kT + p] = Sinc(0.8 * (k - (11.0 + p / 64.0)));
    }
    for (int col = 0; col < kT; ++col) {
        int nPivot = col;
        for (int r = col + 1; r < kT; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[nPivot][col]))
                nPivot = r;
        std::swap(a[col], a[nPivot]);
        for (int r = col + 1; r < kT; ++r) {
            const double fM = a[r][col] / a[col][col];
            for (int c = col; c < kT + kP; ++c)
                a[r][c] -= fM * a[col][c];
        }
    }
    std::vector<std::vector<double>> rows(kP, std::vector<double>(kT));
    for (int p = 0; p < kP; ++p)
        for (int k = kT - 1; k >= 0; --k) {
            double fSum = a[k][kT + p];
            for (int l = k + 1; l < kT; ++l)
                fSum -= a[k][l] * rows[p][l];
            rows[p][k] = fSum / a[k][k];
        }
    return rows;
}

TEST(CoeffTable, EveryEntryFollowsTheDesignRule) {
    const std::vector<std::vector<double>> rows = DesignTable();
    int nBad = 0;
    for (int p = 0; p < kP; ++p)
        for (int i = 0; i < kT; ++i)
            if (!nvtest::AbsNear(Coef(p, i), rows[p][i], kTableTol) && nBad++ < 5)
                ADD_FAILURE() << "row " << p << " tap " << i << ": " << Coef(p, i) << " vs " << rows[p][i];
    EXPECT_EQ(nBad, 0);
}

TEST(CoeffTable, MatchesTheReferenceRows) {
    struct Ref {
        int m_nRow;
        double m_Taps[kT];
    };
    // Reference values of five rows, to full double precision.
    const Ref refs[] = {
        {0, {3.081431476090961e-08,  -8.967603206108136e-08,  1.9276484485714656e-07, -3.4989998042553004e-07,
             5.65226467284252e-07,   -8.347480756621561e-07,  1.1450581389851582e-06, -1.4737625135876438e-06,
             1.7917499411540022e-06, -2.0670509769801994e-06, 2.269638406488769e-06,  0.9999976236593584,
             2.3743381515710026e-06, -2.264115808888909e-06,  2.0586182014231623e-06, -1.781417838173014e-06,
             1.4626865567922144e-06, -1.1343478160587361e-06, 8.25301117351784e-07,   -5.576191150513508e-07,
             3.4434971572791455e-07, -1.8916447124582453e-07, 8.768228463231211e-08,  -2.996405165966709e-08}},
        {1, {-1.2118182457324287e-05, 4.393744782224324e-05,   -0.00011317529624407136, 0.00024395692558816395,
             -0.00046933396802858345, 0.0008351475357829813,   -0.0014100629758496818,  0.0023137454471221495,
             -0.0038060407524340453,  0.00664841727159709,     -0.014609503695920734,   0.9992012801779754,
             0.0158748538192545,      -0.007497921555067504,   0.004511083014961432,    -0.0028995324491249332,
             0.0018800000525158826,   -0.0011944043218817687,  0.0007286040907516915,   -0.0004187340261400862,
             0.0002216030191054308,   -0.00010438021188107013, 4.108221503750957e-05,   -1.148939502525658e-05}},
        {16, {-0.00017171006929501314, 0.0006202409502485629,  -0.0015917868492822068, 0.0034173015837841354,
              -0.006542763616975794,   0.01157218838169797,    -0.019381242908944878,  0.03143408823231567,
              -0.050751054895632204,   0.0855438691205993,     -0.17040178517695384,   0.8960327167639603,
              0.29879743303252765,     -0.12186263304179731,   0.07013238331475147,    -0.04411046128635926,
              0.028230519078085284,    -0.017778431270452005,  0.010775486567205426,   -0.006161772303785715,
              0.003247549405388339,    -0.0015242393349009546, 0.0005979478802049497,  -0.0001666540766866058}},
        {32, {-0.00023878611533314985, 0.0008595896383860066, -0.002198462744654127, 0.004701439128632012,
              -0.008959634406991055,   0.01575441485188337,   -0.02618095088796393,  0.04199380288581084,
              -0.0666313907444909,     0.10880964400720367,   -0.2006092829283495,   0.632669401741918,
              0.6326694017433956,      -0.20060928292975982,  0.1088096440084875,    -0.06663139074560337,
              0.041993802886725676,    -0.02618095088867471,  0.01575441485240164,   -0.008959634407342161,
              0.004701439128849527,    -0.002198462744774152, 0.0008595896384419935, -0.0002387861153524778}},
        {63, {-1.1489394941417546e-05, 4.108221479361388e-05,   -0.00010438021135669316, 0.0002216030181531947,
              -0.00041873402460098323, 0.0007286040884772238,   -0.0011944043187595333,  0.0018800000484943743,
              -0.002899532444231825,   0.004511083009311692,    -0.007497921548858362,   0.015874853812747326,
              0.9992012801844838,      -0.014609503702133939,   0.006648417277253137,    -0.003806040757334902,
              0.00231374545115195,     -0.0014100629789798997,  0.0008351475380644923,   -0.0004693339695733856,
              0.00024395692654455292,  -0.00011317529677112785, 4.393744806763713e-05,   -1.2118182541817453e-05}},
    };
    for (const Ref& ref : refs) {
        SCOPED_TRACE(testing::Message() << "row " << ref.m_nRow);
        for (int i = 0; i < kT; ++i)
            EXPECT_TRUE(nvtest::AbsNear(Coef(ref.m_nRow, i), ref.m_Taps[i], kTableTol)) << "tap " << i;
    }
}

TEST(CoeffTable, MirroredRowsAreReversed) {
    double fWorst = 0.0;
    for (int p = 1; p < kP; ++p) // p = 32 checks row 32 against itself
        for (int i = 0; i < kT; ++i)
            fWorst = std::max(fWorst, std::fabs(Coef(kP - p, i) - Coef(p, kT - 1 - i)));
    EXPECT_LE(fWorst, kSymmetryTol);
}

double RowSum(int a_nRow, bool a_bAlternating) {
    double fSum = 0.0;
    for (int i = 0; i < kT; ++i)
        fSum += (a_bAlternating && i % 2 == 1 ? -1.0 : 1.0) * Coef(a_nRow, i);
    return fSum;
}

TEST(CoeffTable, GainsAtZeroAndNyquist) {
    // Zero frequency: 1 for row 0, falling to 1 - 6.0e-5 at row 32, rising
    // again symmetrically.
    EXPECT_TRUE(nvtest::AbsNear(RowSum(0, false), 1.0, 2e-10));
    EXPECT_TRUE(nvtest::AbsNear(1.0 - RowSum(32, false), 6.0e-5, 0.05e-5));
    for (int p = 1; p <= 32; ++p) {
        SCOPED_TRACE(testing::Message() << "row " << p);
        EXPECT_LT(RowSum(p, false), RowSum(p - 1, false));
        EXPECT_TRUE(nvtest::AbsNear(RowSum(p, false), RowSum(kP - p, false), kT * kSymmetryTol));
    }
    // Nyquist (sign alternating at every sample): -(1 - 2.6e-5) for row 0,
    // 0 for the symmetric row 32, about +0.994 for row 63, rising throughout.
    EXPECT_TRUE(nvtest::AbsNear(RowSum(0, true), -(1.0 - 2.6e-5), 0.05e-5));
    EXPECT_TRUE(nvtest::AbsNear(RowSum(32, true), 0.0, kT * kSymmetryTol));
    EXPECT_TRUE(nvtest::AbsNear(RowSum(63, true), 0.994, 0.0005));
    for (int p = 1; p < kP; ++p) {
        SCOPED_TRACE(testing::Message() << "row " << p);
        EXPECT_GT(RowSum(p, true), RowSum(p - 1, true));
    }
}

TEST(CoeffTable, MainTapsAndRange) {
    for (int p = 0; p < kP; ++p) {
        SCOPED_TRACE(testing::Message() << "row " << p);
        const double* pRow = InterpCoefTable() + p * kT;
        const int nMain = static_cast<int>(std::max_element(pRow, pRow + kT) - pRow);
        if (p != 32) {
            EXPECT_EQ(nMain, p < 32 ? 11 : 12);
        }
    }
    // Row 32 has two equal main taps of 0.632669401742.
    EXPECT_TRUE(nvtest::AbsNear(Coef(32, 11), Coef(32, 12), kSymmetryTol));
    EXPECT_TRUE(nvtest::AbsNear(Coef(32, 11), 0.632669401742, kTableTol));
    // Row 0 is close to, not exactly, a unit impulse.
    EXPECT_TRUE(nvtest::AbsNear(Coef(0, 11), 0.9999976236593584, kTableTol));
    const double* pBegin = InterpCoefTable();
    const auto range = std::minmax_element(pBegin, pBegin + kP * kT);
    EXPECT_TRUE(nvtest::AbsNear(*range.first, -0.20529954964798677, kTableTol));
    EXPECT_TRUE(nvtest::AbsNear(*range.second, 0.9999976236593584, kTableTol));
}

} // namespace
