// A band-limited test signal with exactly known values between its samples,
// and the accuracy that the interpolation table gives on it.
#ifndef NALVOR_TESTS_BAND_LIMITED_H
#define NALVOR_TESTS_BAND_LIMITED_H

#include <cmath>
#include <complex>
#include <vector>

#include "circle.h"
#include "samples.h"

namespace nvtest {

// Error of the interpolation table on a unit tone inside its band (|f| < 0.4
// cycles per sample, 0.8 of Nyquist): the least-squares design's worst
// pass-band error, 6.5e-4 (row 32, at the band edge), plus the linear
// interpolation between phases 1/64 sample apart, at most
// (2*pi*0.4/64)^2 / 8 = 1.9e-4. A sum of tones errs by at most this times the
// sum of their magnitudes.
constexpr double kBandErrPerUnit = 8.5e-4;

struct CTone {
    double m_fFreq; // cycles per sample
    std::complex<double> m_Amp;
};

// Tones spread over the band, up to its edge, with a sum of magnitudes of
// about 3.1.
inline const std::vector<CTone>& BandTones() {
    static const std::vector<CTone> tones = {{-0.37, {0.6, 0.2}}, {-0.11, {-0.5, 0.0}}, {0.02, {0.3, -0.4}},
                                             {0.19, {0.0, 0.7}},  {0.33, {0.4, 0.3}},   {0.385, {-0.2, -0.2}}};
    return tones;
}

inline double BandAmpSum() {
    double f = 0.0;
    for (const CTone& t : BandTones())
        f += std::abs(t.m_Amp);
    return f;
}

// The signal at any time a_fPos, in samples.
inline std::complex<double> BandSignalAt(double a_fPos) {
    std::complex<double> z = 0.0;
    for (const CTone& t : BandTones())
        z += t.m_Amp * std::exp(std::complex<double>(0.0, kTwoPi * t.m_fFreq * a_fPos));
    return z;
}

// Samples 0 .. a_nLength - 1 of the signal.
inline std::vector<Ipp64fc> BandSamples(int a_nLength) {
    std::vector<Ipp64fc> v(a_nLength);
    for (int m = 0; m < a_nLength; ++m)
        v[m] = ToIpp(BandSignalAt(m));
    return v;
}

} // namespace nvtest

#endif
