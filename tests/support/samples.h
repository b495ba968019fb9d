// The library's sample type and std::complex<double>, one sample or a whole
// vector at a time, and the sentinel samples that show what a call wrote.
#ifndef NALVOR_TESTS_SAMPLES_H
#define NALVOR_TESTS_SAMPLES_H

#include <complex>
#include <vector>

#include "platform/primitives.h"

namespace nvtest {

using cd = std::complex<double>;

inline cd ToC(Ipp64fc a_Z) { return cd(a_Z.re, a_Z.im); }
inline Ipp64fc ToIpp(cd a_Z) { return Ipp64fc{a_Z.real(), a_Z.imag()}; }

inline std::vector<cd> ToC(const std::vector<Ipp64fc>& a_X) {
    std::vector<cd> v;
    for (const Ipp64fc& z : a_X)
        v.push_back(ToC(z));
    return v;
}

inline std::vector<Ipp64fc> ToIpp(const std::vector<cd>& a_X) {
    std::vector<Ipp64fc> v;
    for (const cd& z : a_X)
        v.push_back(ToIpp(z));
    return v;
}

// Both parts equal (so -0.0 equals 0.0, and NaN nothing).
inline bool SameSample(Ipp64fc a_A, Ipp64fc a_B) { return a_A.re == a_B.re && a_A.im == a_B.im; }

// A value no call computes from the tests' signals: an output still holding
// it was not written.
constexpr Ipp64fc kSampleSentinel{-7.0, 7.0};

inline bool IsSentinel(Ipp64fc a_Z) { return SameSample(a_Z, kSampleSentinel); }

inline bool AllSentinel(const std::vector<Ipp64fc>& a_V) {
    for (const Ipp64fc& z : a_V)
        if (!IsSentinel(z))
            return false;
    return true;
}

} // namespace nvtest

#endif
