// Test signals with exactly known values, and references computed in long
// double: the DFT, the convolution and the angle of an exact tone.
#ifndef NALVOR_TESTS_SIGNALS_H
#define NALVOR_TESTS_SIGNALS_H

#include "circle.h"
#include "samples.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace nvtest {

// White complex Gaussian samples of unit power, reproducible from a_nSeed.
inline std::vector<cd> WhiteNoise(std::size_t a_nLen, std::uint32_t a_nSeed) {
    std::mt19937_64 rng(a_nSeed);
    std::normal_distribution<double> g(0.0, 0.7071067811865476);
    std::vector<cd> v(a_nLen);
    for (auto& z : v)
        z = cd(g(rng), g(rng));
    return v;
}

// Plain O(N^2) DFT in long double, the reference for the FFT:
// X[k] = sum x[t] e^(sign*2*pi*i*k*t/N), for the bins k that are multiples of
// a_nStep (the others stay 0): fewer bins where long double is slow.
inline std::vector<cd> NaiveDft(const std::vector<cd>& a_X, int a_nSign, std::size_t a_nStep = 1) {
    const std::size_t n = a_X.size();
    // The n distinct roots of unity, once: k*t mod n indexes them exactly.
    std::vector<long double> cosTab(n), sinTab(n);
    for (std::size_t m = 0; m < n; ++m) {
        const long double fA = a_nSign * kTwoPiLong * static_cast<long double>(m) / static_cast<long double>(n);
        cosTab[m] = std::cos(fA);
        sinTab[m] = std::sin(fA);
    }
    std::vector<cd> out(n);
    for (std::size_t k = 0; k < n; k += a_nStep) {
        long double fRe = 0, fIm = 0;
        for (std::size_t t = 0; t < n; ++t) {
            const std::size_t m = (k * t) % n;
            fRe += a_X[t].real() * cosTab[m] - a_X[t].imag() * sinTab[m];
            fIm += a_X[t].real() * sinTab[m] + a_X[t].imag() * cosTab[m];
        }
        out[k] = cd(static_cast<double>(fRe), static_cast<double>(fIm));
    }
    return out;
}

// Direct sum of the full convolution of a_A and a_B in long double, rounded
// once: out[k] = sum over i of a[i] * b[k - i].
inline std::vector<double> DirectConvolution(const std::vector<double>& a_A, const std::vector<double>& a_B) {
    const int na = static_cast<int>(a_A.size()), nb = static_cast<int>(a_B.size());
    std::vector<double> out(static_cast<std::size_t>(na + nb - 1));
    for (int k = 0; k < na + nb - 1; ++k) {
        long double f = 0;
        for (int i = 0; i < na; ++i)
            if (k - i >= 0 && k - i < nb)
                f += static_cast<long double>(a_A[static_cast<std::size_t>(i)]) * a_B[static_cast<std::size_t>(k - i)];
        out[static_cast<std::size_t>(k)] = static_cast<double>(f);
    }
    return out;
}

// Angle of sample a_nK of a tone of frequency a_nM / 2^40 cycles per sample
// starting at a_fPhase. Such a frequency is exact in a double and
// frac(f * k) = (M * k mod 2^40) / 2^40 exactly in integers, so the only
// rounding is that of the long-double product.
inline long double ExactToneAngle(std::uint64_t a_nM, std::uint64_t a_nK, long double a_fPhase) {
    const std::uint64_t nMask = (std::uint64_t{1} << 40) - 1;
    const std::uint64_t nFrac = (a_nM * a_nK) & nMask;
    return kTwoPiLong * std::ldexp(static_cast<long double>(nFrac), -40) + a_fPhase;
}

} // namespace nvtest

#endif
