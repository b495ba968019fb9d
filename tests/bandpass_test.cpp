// NalvorEstimateBandpass, NalvorDesignEqualiser and NalvorEqualise through the
// analysis library's C interface: a noiseless path of known taps, a band
// without signal, the overlap-save against a plain convolution, and what the
// functions refuse.
#include "nalvor_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

using cd = std::complex<double>;
constexpr double kPi = 3.141592653589793;

std::vector<Ipp64fc> Noise(std::size_t a_n, unsigned a_nSeed, double a_fScale = 1.0) {
    std::mt19937_64 rng(a_nSeed);
    std::normal_distribution<double> g(0.0, a_fScale * 0.7071067811865476);
    std::vector<Ipp64fc> v(a_n);
    for (Ipp64fc& z : v)
        z = Ipp64fc{g(rng), g(rng)};
    return v;
}

cd C(const Ipp64fc& a_V) { return cd(a_V.re, a_V.im); }

// b[m] = sum h[k] a[m - k], zeros before the capture.
std::vector<Ipp64fc> Filtered(const std::vector<Ipp64fc>& a_A, const std::vector<cd>& a_H) {
    std::vector<Ipp64fc> b(a_A.size());
    for (std::size_t m = 0; m < a_A.size(); ++m) {
        cd s = 0;
        for (std::size_t k = 0; k < a_H.size() && k <= m; ++k)
            s += a_H[k] * C(a_A[m - k]);
        b[m] = Ipp64fc{s.real(), s.imag()};
    }
    return b;
}

cd Response(const std::vector<cd>& a_H, double a_fF) {
    cd s = 0;
    for (std::size_t k = 0; k < a_H.size(); ++k)
        s += a_H[k] * std::polar(1.0, -2 * kPi * a_fF * static_cast<double>(k));
    return s;
}

struct SMeasured {
    NalvorBandpass m_S{};
    std::vector<NalvorSubband> m_B;
};

SMeasured Measure(const std::vector<Ipp64fc>& a_A, const std::vector<Ipp64fc>& a_B, int a_nK) {
    SMeasured m;
    m.m_B.resize(static_cast<std::size_t>(a_nK));
    EXPECT_EQ(NalvorEstimateBandpass(a_A.data(), a_B.data(), static_cast<int>(a_A.size()), a_nK, &m.m_S, m.m_B.data()),
              0)
        << NalvorAnalysisLastError();
    return m;
}

// A white capture through four taps: the response at every sub-band's
// centre is the taps' DFT there, less the common delay, to the sub-band's
// curvature (about 1e-4 at 64 sub-bands for taps this short).
TEST(Bandpass, AnoiselessPathOfKnownTapsIsMeasuredAtEveryCentre) {
    const std::vector<cd> h = {cd(0.02, 0.01), cd(0.9, 0.3), cd(-0.08, 0.05), cd(0.03, 0)};
    const std::vector<Ipp64fc> a = Noise(1 << 17, 1), b = Filtered(a, h);
    const SMeasured m = Measure(a, b, 64);
    EXPECT_EQ(m.m_S.subbands, 64);
    EXPECT_EQ(m.m_S.strong, 64);
    EXPECT_EQ(m.m_S.model, NALVOR_BANDPASS_SUBBANDS);
    EXPECT_EQ(m.m_S.fit_degree, NALVOR_BANDPASS_FIT_DEGREE);
    EXPECT_EQ(m.m_S.segment_length, 2048); // 32 bins a sub-band
    for (const NalvorSubband& s : m.m_B) {
        EXPECT_EQ(s.bins, 32);
        const cd truth = Response(h, s.frequency) * std::polar(1.0, 2 * kPi * s.frequency * m.m_S.common.time);
        EXPECT_NEAR(s.amplitude / std::abs(truth), 1.0, 3e-4) << s.frequency;
        EXPECT_NEAR(std::remainder(s.phase - std::arg(truth), 2 * kPi), 0.0, 3e-4) << s.frequency;
        EXPECT_EQ(s.flags, 0);
    }
    // The phase is continuous across the band: no step near a turn.
    for (std::size_t j = 1; j < m.m_B.size(); ++j)
        EXPECT_LT(std::fabs(m.m_B[j].phase - m.m_B[j - 1].phase), 0.5);
}

// Half the band holds the signal, the other half independent noise only.
TEST(Bandpass, SubBandsWithoutSignalAreWeakAndLeftOutOfTheFits) {
    const std::size_t n = 1 << 16;
    std::vector<Ipp64fc> s = Noise(n, 2);
    // A low-pass by a moving average of 2 keeps the lower half; then noise.
    std::vector<Ipp64fc> a(n), b(n);
    const std::vector<Ipp64fc> na = Noise(n, 3, 0.01), nb = Noise(n, 4, 0.01);
    for (std::size_t m = 0; m < n; ++m) {
        const cd lp = m > 0 ? 0.5 * (C(s[m]) + C(s[m - 1])) : 0.5 * C(s[m]);
        const cd va = lp + C(na[m]), vb = 0.7 * std::polar(1.0, 0.4) * lp + C(nb[m]);
        a[m] = Ipp64fc{va.real(), va.imag()};
        b[m] = Ipp64fc{vb.real(), vb.imag()};
    }
    const SMeasured m = Measure(a, b, 16);
    for (const NalvorSubband& band : m.m_B) {
        const bool centre = std::fabs(band.frequency) < 0.3; // the moving average's zero is at 1/2
        if (centre) {
            EXPECT_EQ(band.flags, 0) << band.frequency;
            EXPECT_NEAR(band.amplitude, 0.7, 5 * band.amplitude_std + 1e-3);
        }
    }
    EXPECT_EQ(m.m_S.model, NALVOR_BANDPASS_FLAT); // a gain and phase only
    EXPECT_NEAR(m.m_S.common.gain, 0.7, 1e-2);
}

TEST(Bandpass, TheEqualiserIsAPlainConvolutionOfItsTaps) {
    for (const int half : {0, 3, 37, 300}) {
        const int n = 5003;
        const std::vector<Ipp64fc> taps = Noise(2 * static_cast<std::size_t>(half) + 1, 5 + half),
                                   in = Noise(static_cast<std::size_t>(n + 2 * half), 6);
        std::vector<Ipp64fc> out(static_cast<std::size_t>(n));
        ASSERT_EQ(NalvorEqualise(taps.data(), half, in.data(), n, out.data()), 0) << NalvorAnalysisLastError();
        for (int m = 0; m < n; m += 7) {
            cd s = 0;
            for (int k = -half; k <= half; ++k)
                s += C(taps[static_cast<std::size_t>(half + k)]) * C(in[static_cast<std::size_t>(half + m - k)]);
            EXPECT_NEAR(std::abs(C(out[static_cast<std::size_t>(m)]) - s), 0.0, 1e-12 * (1 + std::abs(s)))
                << half << " " << m;
        }
    }
}

// The taps invert a smooth response they were designed for, to within the
// error they state, and a flat model gives the one tap of its gain and phase.
TEST(Bandpass, TheDesignedTapsInvertTheResponseWithinTheirStatedError) {
    const int k = 32;
    NalvorBandpass s{};
    s.subbands = k;
    s.model = NALVOR_BANDPASS_SUBBANDS;
    s.common.gain = 1.2;
    s.common.phase = 0.3;
    std::vector<NalvorSubband> bands(k);
    const auto truth = [](double a_f) { return (1.1 + 0.2 * a_f) * std::polar(1.0, 0.4 - 3 * a_f * a_f); };
    for (int j = 0; j < k; ++j) {
        bands[j].frequency = -0.5 + (j + 0.5) / k;
        bands[j].amplitude = std::abs(truth(bands[j].frequency));
        bands[j].phase = std::arg(truth(bands[j].frequency));
    }
    int half = 0;
    ASSERT_EQ(NalvorEqualiserHalfLength(k, &half), NALVOR_OK);
    ASSERT_EQ(half, 128);
    std::vector<Ipp64fc> taps(2 * static_cast<std::size_t>(half) + 1);
    NalvorEqualiserError e{};
    ASSERT_EQ(NalvorDesignEqualiser(&s, bands.data(), k, taps.data(), &e), 0) << NalvorAnalysisLastError();
    // Within the band, the cubic pieces follow a quadratic phase closely; at
    // the outer centres the response turns round Nyquist, which taps of this
    // length smooth: what they state.
    double inner = 0, outer = 0;
    for (double f = bands.front().frequency; f <= bands.back().frequency; f += 0.001) {
        cd r = 0;
        for (int t = -half; t <= half; ++t)
            r += C(taps[static_cast<std::size_t>(t + half)]) * std::polar(1.0, -2 * kPi * f * t);
        (std::fabs(f) < 0.4 ? inner : outer) =
            std::max(std::fabs(f) < 0.4 ? inner : outer, std::abs(r * truth(f) - 1.0));
    }
    EXPECT_LT(inner, 2e-4);
    EXPECT_LT(outer, 1.1 * std::hypot(e.amplitude_max, e.phase_max) + 2e-4);
    EXPECT_GT(e.amplitude_max, 1e-4); // the turn is seen
    EXPECT_LT(e.amplitude_rms, 1e-3);
    s.model = NALVOR_BANDPASS_FLAT;
    ASSERT_EQ(NalvorDesignEqualiser(&s, bands.data(), k, taps.data(), nullptr), 0);
    for (int t = -half; t <= half; ++t) {
        const cd want = t == 0 ? 1.0 / (1.2 * std::polar(1.0, 0.3)) : cd(0, 0);
        EXPECT_NEAR(std::abs(C(taps[static_cast<std::size_t>(t + half)]) - want), 0.0, 1e-12) << t;
    }
}

// No padding in the structs (as in the header's others): byte compares are
// value compares, and other languages lay them out alike.
static_assert(sizeof(NalvorSubband) == 13 * sizeof(double) + 2 * sizeof(int), "NalvorSubband is padded");
static_assert(sizeof(NalvorBandpass) == sizeof(NalvorEstimate) + 6 * sizeof(int) + 18 * sizeof(double),
              "NalvorBandpass is padded");

// The functions keep no state: calls from several threads at once give what
// one call alone gives, bit for bit.
TEST(Bandpass, ConcurrentCallsGiveWhatOneCallGives) {
    const std::vector<cd> h = {cd(1, 0), cd(0.1, -0.05)};
    const std::vector<Ipp64fc> a = Noise(1 << 15, 9), b = Filtered(a, h);
    const SMeasured alone = Measure(a, b, 16);
    std::vector<SMeasured> got(4);
    std::vector<std::thread> threads;
    for (SMeasured& g : got)
        threads.emplace_back([&] { g = Measure(a, b, 16); });
    for (std::thread& t : threads)
        t.join();
    for (const SMeasured& g : got) {
        EXPECT_EQ(std::memcmp(&g.m_S, &alone.m_S, sizeof g.m_S), 0);
        EXPECT_EQ(std::memcmp(g.m_B.data(), alone.m_B.data(), sizeof(NalvorSubband) * g.m_B.size()), 0);
    }
}

TEST(Bandpass, RefusalsWriteNothingAndSayWhy) {
    const std::vector<Ipp64fc> a = Noise(4096, 7), b = Noise(4096, 8);
    NalvorBandpass s;
    std::vector<NalvorSubband> bands(8);
    std::memset(&s, 0x5a, sizeof s);
    const NalvorBandpass before = s;
    struct SCase {
        const Ipp64fc *m_pA, *m_pB;
        int m_n, m_nK;
        NalvorSubband* m_pBands;
        const char* m_pWords;
    } cases[] = {
        {nullptr, b.data(), 4096, 8, bands.data(), "null"},
        {a.data(), b.data(), 4096, 8, nullptr, "null"},
        {a.data(), b.data(), 4096, 0, bands.data(), "sub-bands"},
        {a.data(), b.data(), 4096, NALVOR_MAX_SUBBANDS + 1, bands.data(), "sub-bands"},
        {a.data(), a.data(), 40, 8, bands.data(), "too short"},
        {a.data(), a.data(), 4096, 1024, bands.data(), "too short"}, // two segments of 4,096
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(NalvorEstimateBandpass(c.m_pA, c.m_pB, c.m_n, c.m_nK, &s, c.m_pBands), 1) << c.m_pWords;
        EXPECT_NE(std::strstr(NalvorAnalysisLastError(), c.m_pWords), nullptr) << NalvorAnalysisLastError();
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    }
    int half = 7;
    EXPECT_EQ(NalvorEqualiserHalfLength(0, &half), NALVOR_ERROR_ARGUMENT);
    EXPECT_EQ(NalvorEqualiserHalfLength(NALVOR_MAX_SUBBANDS + 1, &half), NALVOR_ERROR_ARGUMENT);
    EXPECT_EQ(NalvorEqualiserHalfLength(8, nullptr), NALVOR_ERROR_ARGUMENT);
    EXPECT_EQ(half, 7);
    std::vector<Ipp64fc> taps(33), out(10, Ipp64fc{7, 7});
    NalvorBandpass summary{};
    summary.subbands = 8;
    summary.model = NALVOR_BANDPASS_SUBBANDS;
    for (int j = 0; j < 8; ++j)
        bands[j] = NalvorSubband{-0.5 + (j + 0.5) / 8, 1, 0, 0, 0, 1, 1, 0, 100, 4, NALVOR_SUBBAND_WEAK, {}};
    EXPECT_EQ(NalvorDesignEqualiser(&summary, bands.data(), 8, taps.data(), nullptr), 1);
    EXPECT_NE(std::strstr(NalvorAnalysisLastError(), "strong"), nullptr);
    bands[3].flags = 0;
    bands[4].frequency = bands[2].frequency;
    EXPECT_EQ(NalvorDesignEqualiser(&summary, bands.data(), 8, taps.data(), nullptr), 1);
    EXPECT_NE(std::strstr(NalvorAnalysisLastError(), "increase"), nullptr);
    std::vector<Ipp64fc> in(42, Ipp64fc{1, 0});
    in[20].re = NAN;
    EXPECT_EQ(NalvorEqualise(taps.data(), 16, in.data(), 10, out.data()), 1);
    EXPECT_EQ(NalvorEqualise(taps.data(), -1, in.data(), 10, out.data()), 1);
    EXPECT_EQ(NalvorEqualise(taps.data(), 16, in.data(), 0, out.data()), 1);
    EXPECT_EQ(out[0].re, 7.0);
}

} // namespace
