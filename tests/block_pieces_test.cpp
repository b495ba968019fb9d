// The block filter in pieces gives the same bits as one convolution of the
// whole signal, on every instruction set, for lengths around the piece
// boundaries; so do the move and the product folded into it.
#include "platform/cpu_features.h"
#include "platform/primitives.h"
#include "siglib/block_pieces.h"
#include "siglib/interp_coef_table.h"
#include "siglib/polylin.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using nvp::SimdLevel;
using VexSigLib::CPolylin;
using VexSigLib::CShiftedBlock;
using VexSigLib::kBlockPiece;
using VexSigLib::kInterpPhases;
using VexSigLib::kInterpTaps;

constexpr int kT = kInterpTaps;
constexpr int kP = kBlockPiece;

std::vector<Ipp64fc> Noise(int a_n, unsigned a_nSeed) {
    const std::vector<nvtest::cd> z = nvtest::WhiteNoise(static_cast<std::size_t>(a_n), a_nSeed);
    std::vector<Ipp64fc> v(z.size());
    std::memcpy(v.data(), z.data(), v.size() * sizeof(Ipp64fc));
    return v;
}

// Offsets whose row is a table row as it stands (64 * offset whole), so the
// reference needs no interpolation: table row 64 * a_fOffset, reversed.
std::vector<double> ReversedTableRow(double a_fOffset) {
    const double* p = VexSigLib::InterpCoefTable() + static_cast<int>(kInterpPhases * a_fOffset) * kT;
    std::vector<double> row(p, p + kT);
    std::reverse(row.begin(), row.end());
    return row;
}

// The unpieced filter: zero-padded planes of n + 23 samples, one convolution
// each, outputs 23 .. n + 22.
std::vector<Ipp64fc> WholeSignalBlock(const std::vector<Ipp64fc>& a_X, double a_fOffset) {
    const int n = static_cast<int>(a_X.size());
    const std::vector<double> row = ReversedTableRow(a_fOffset);
    std::vector<double> re(n + kT - 1, 0.0), im(n + kT - 1, 0.0), cRe(n + 2 * (kT - 1)), cIm(cRe.size());
    ippsCplxToReal_64fc(a_X.data(), re.data() + (kT / 2 - 1), im.data() + (kT / 2 - 1), n);
    ippsConv_64f(row.data(), kT, re.data(), n + kT - 1, cRe.data());
    ippsConv_64f(row.data(), kT, im.data(), n + kT - 1, cIm.data());
    std::vector<Ipp64fc> y(n);
    ippsRealToCplx_64f(cRe.data() + kT - 1, cIm.data() + kT - 1, y.data(), n);
    return y;
}

bool SameBits(const std::vector<Ipp64fc>& a_A, const std::vector<Ipp64fc>& a_B) {
    return a_A.size() == a_B.size() && std::memcmp(a_A.data(), a_B.data(), a_A.size() * sizeof(Ipp64fc)) == 0;
}

const int kLengths[] = {1, 2, 23, 24, 25, kP - 1, kP, kP + 1, 2 * kP - 1, 2 * kP, 2 * kP + 1, 3 * kP - 1, 3 * kP + 17};
const double kOffsets[] = {0.0, 0.25, 0.75};
const SimdLevel kLevels[] = {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kAvx2Fma};

class BlockPieces : public testing::TestWithParam<SimdLevel> {
protected:
    void SetUp() override { nvp::SetSimdLimit(GetParam()); }
    void TearDown() override { nvp::SetSimdLimit(SimdLevel::kAvx2Fma); }
};

TEST_P(BlockPieces, CalcEqualsTheWholeSignalConvolutionBitForBit) {
    for (int n : kLengths)
        for (double fOffset : kOffsets) {
            const std::vector<Ipp64fc> x = Noise(n, 21);
            CPolylin p;
            p.Configure(1.0, fOffset, true);
            p.InitCoefMatrix(VexSigLib::InterpCoefTable(), kT, kInterpPhases);
            std::vector<Ipp64fc> y(n);
            int nOut = 0;
            p.Calc(y.data(), n, x.data(), n, &nOut);
            EXPECT_EQ(nOut, n);
            EXPECT_TRUE(SameBits(y, WholeSignalBlock(x, fOffset))) << "n=" << n << " offset=" << fOffset;
            std::vector<Ipp64fc> inPlace = x; // the pieces then read a copy
            p.Calc(inPlace.data(), n, inPlace.data(), n, &nOut);
            EXPECT_TRUE(SameBits(inPlace, y)) << "in place, n=" << n;
        }
}

// CalcShifted against the whole block, moved, then one product call over the
// output window; the window is all of it (the shifter) or the middle n of
// n + 2h (Compensate).
TEST_P(BlockPieces, ShiftedEqualsWholeBlockMovedThenMultipliedBitForBit) {
    // A factor with a negative real part turns the zeros outside the moved
    // block into -0 real parts: those bits must be the product's too.
    for (const Ipp64fc w : {Ipp64fc{0.6, -0.8}, Ipp64fc{-0.6, 0.8}})
        for (int n : kLengths)
            for (int nShift : {0, 3, -5, kP + 1, -(kP - 3), n, -n - 1})
                for (int h : {0, 40}) {
                    const std::vector<Ipp64fc> x = Noise(n, 22);
                    const int nLen = n + 2 * h;
                    std::vector<Ipp64fc> padded(nLen, Ipp64fc{0.0, 0.0});
                    std::copy(x.begin(), x.end(), padded.begin() + h);
                    const std::vector<Ipp64fc> y = WholeSignalBlock(padded, 0.25);
                    std::vector<Ipp64fc> want(n, Ipp64fc{0.0, 0.0});
                    for (int i = 0; i < n; ++i) {
                        const long long k = static_cast<long long>(h) + i - nShift;
                        if (k >= 0 && k < nLen)
                            want[i] = y[static_cast<std::size_t>(k)];
                    }
                    ippsMulC_64fc_I(w, want.data(), n);

                    CPolylin p;
                    p.Configure(1.0, 0.25, true);
                    p.InitCoefMatrix(VexSigLib::InterpCoefTable(), kT, kInterpPhases);
                    std::vector<Ipp64fc> got(n, Ipp64fc{-7.0, 7.0});
                    p.CalcShifted(CShiftedBlock{x.data(), n, h, nLen, nShift, w, got.data(), h, n});
                    EXPECT_TRUE(SameBits(got, want))
                        << "n=" << n << " shift=" << nShift << " h=" << h << " w.re=" << w.re;
                    std::vector<Ipp64fc> inPlace = x;
                    p.CalcShifted(CShiftedBlock{inPlace.data(), n, h, nLen, nShift, w, inPlace.data(), h, n});
                    EXPECT_TRUE(SameBits(inPlace, want)) << "in place, n=" << n << " shift=" << nShift << " h=" << h;
                }
}

// Outputs enough to be written past the caches keep the bits of the whole
// block too, the move and the padding of Compensate included.
TEST_P(BlockPieces, StreamedOutputsKeepTheBitsOfTheWholeBlock) {
    const int n = static_cast<int>(VexSigLib::kStreamedOutputBytes / sizeof(Ipp64fc)) + 5;
    const Ipp64fc w{0.6, -0.8};
    const std::vector<Ipp64fc> x = Noise(n, 23);
    CPolylin p;
    p.Configure(1.0, 0.25, true);
    p.InitCoefMatrix(VexSigLib::InterpCoefTable(), kT, kInterpPhases);
    for (const int h : {0, 40}) {
        std::vector<Ipp64fc> padded(n + 2 * h, Ipp64fc{0.0, 0.0});
        std::copy(x.begin(), x.end(), padded.begin() + h);
        const std::vector<Ipp64fc> y = WholeSignalBlock(padded, 0.25);
        for (const int nShift : {0, 7, -3}) {
            std::vector<Ipp64fc> want(n, Ipp64fc{0.0, 0.0});
            for (int i = 0; i < n; ++i) {
                const long long k = static_cast<long long>(h) + i - nShift;
                if (k >= 0 && k < n + 2 * h)
                    want[i] = y[static_cast<std::size_t>(k)];
            }
            ippsMulC_64fc_I(w, want.data(), n);
            std::vector<Ipp64fc> got(n);
            p.CalcShifted(CShiftedBlock{x.data(), n, h, n + 2 * h, nShift, w, got.data(), h, n});
            EXPECT_TRUE(SameBits(got, want)) << "shift=" << nShift << " h=" << h;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, BlockPieces, testing::ValuesIn(kLevels));

} // namespace
