// Test signals with exactly known values, and a reference DFT.
#ifndef NALVOR_TESTS_SIGNALS_H
#define NALVOR_TESTS_SIGNALS_H

#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace nvtest {

using cd = std::complex<double>;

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
    const long double fTwoPi = 6.283185307179586476925286766559L;
    // The n distinct roots of unity, once: k*t mod n indexes them exactly.
    std::vector<long double> cosTab(n), sinTab(n);
    for (std::size_t m = 0; m < n; ++m) {
        const long double fA = a_nSign * fTwoPi * static_cast<long double>(m) / static_cast<long double>(n);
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

} // namespace nvtest

#endif
