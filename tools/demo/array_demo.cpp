#include "array_demo.h"

#include <cmath>
#include <complex>
#include <random>

namespace nalvor_demo {
namespace {

using cd = std::complex<double>;
constexpr double kPi = 3.141592653589793;
// Enough tones for a spectrum without gaps, few enough to be made in well
// under a second for a handful of channels.
constexpr int kTones = 48;

} // namespace

ArrayPath ArrayDemoPath(int a_nChannel) {
    if (a_nChannel == 0)
        return {0.0, 0.0, 1.0, 0.0, 0.0};
    const double k = a_nChannel;
    // The last of the first four channels drifts, as a receiver whose clock
    // runs apart would; the others stay put.
    const bool drifts = a_nChannel == 3;
    return {1.25 * k + 0.37, std::remainder(0.9 * k, 2 * kPi), 1.0 - 0.08 * k, drifts ? 2.0 : 0.0, drifts ? 6.0 : 0.0};
}

std::vector<Ipp64fc> MakeArrayRecording(int a_nChannels, std::uint32_t a_nSeed, double a_fSnrDb) {
    std::mt19937_64 rng(a_nSeed);
    std::uniform_real_distribution<double> freq(-0.4, 0.4);
    std::normal_distribution<double> amp(0.0, 1.0 / std::sqrt(2.0 * kTones));
    std::vector<double> f(kTones);
    std::vector<cd> a(kTones);
    for (int i = 0; i < kTones; ++i) {
        f[i] = freq(rng);
        a[i] = cd(amp(rng), amp(rng));
    }
    std::normal_distribution<double> noise(0.0, std::pow(10.0, -a_fSnrDb / 20.0) / std::sqrt(2.0));
    const std::size_t k = static_cast<std::size_t>(a_nChannels);
    std::vector<Ipp64fc> frames(k * static_cast<std::size_t>(kArrayDemoLength));
    for (std::size_t c = 0; c < k; ++c) {
        const ArrayPath p = ArrayDemoPath(static_cast<int>(c));
        for (long t = 0; t < kArrayDemoLength; ++t) {
            const double seconds = t / kArrayDemoRate;
            const double delay = p.m_fTime + p.m_fTimeRate * seconds;
            cd z = 0;
            for (int i = 0; i < kTones; ++i)
                z += a[i] * std::polar(1.0, 2 * kPi * f[i] * (t - delay));
            z *= std::polar(p.m_fGain, p.m_fPhase + p.m_fPhaseRate * seconds);
            z += cd(noise(rng), noise(rng));
            frames[static_cast<std::size_t>(t) * k + c] = Ipp64fc{z.real(), z.imag()};
        }
    }
    return frames;
}

void PrintArrayTruth(int a_nChannels, double a_fSnrDb, std::FILE* a_pOut) {
    std::fprintf(a_pOut,
                 "Array demo: %d channels, %ld samples each at %.0f Hz, SNR %.0f dB; channel 0 is the reference\n",
                 a_nChannels, kArrayDemoLength, kArrayDemoRate, a_fSnrDb);
    std::fprintf(a_pOut, "  %-8s %14s %12s %8s %20s %18s\n", "channel", "delay/samples", "phase/rad", "gain",
                 "delay drift/(1/s)", "phase drift/(rad/s)");
    for (int c = 0; c < a_nChannels; ++c) {
        const ArrayPath p = ArrayDemoPath(c);
        std::fprintf(a_pOut, "  %-8d %14.4f %12.4f %8.4f %20.2f %18.2f\n", c, p.m_fTime, p.m_fPhase, p.m_fGain,
                     p.m_fTimeRate, p.m_fPhaseRate);
    }
}

} // namespace nalvor_demo
