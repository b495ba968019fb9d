// The samples of the simulated receiver: one noise-like signal, common to
// every channel, seen by each channel through its own fractional delay, with
// independent noise per channel.
//
// The common signal is periodic with a power-of-two period and band-limited:
// its spectrum is drawn at random inside the occupied band and each channel's
// period is the inverse transform of that spectrum times e^(-j 2 pi f d), so
// every channel is the one continuous signal delayed by exactly d samples,
// with no interpolation error. The noise of each channel repeats with a
// period of its own, coprime to the signal's, so that blocks at different
// positions see different noise.
#ifndef NALVOR_LIVE_SIM_SIGNAL_H
#define NALVOR_LIVE_SIM_SIGNAL_H

#include <complex>
#include <cstdint>
#include <vector>

namespace nalvor_sim {

struct CSignalPlan {
    std::size_t m_nPeriod = std::size_t{1} << 18; // power of two
    double m_fBandwidth = 0.8;                    // occupied fraction of the sample rate
    std::vector<double> m_Delays;                 // samples, one per channel
    std::vector<double> m_NoisePower;             // relative to the signal's unit power
    std::uint64_t m_nSeed = 1;
};

class CSignalTables {
public:
    explicit CSignalTables(const CSignalPlan& a_Plan);

    // Sample a_n (any position) of channel a_nChannel without gain or phase,
    // and its noise.
    const std::complex<float>& Signal(std::size_t a_nChannel, std::uint64_t a_n) const {
        return m_Signal[a_nChannel][a_n & (m_nPeriod - 1)];
    }
    const std::vector<std::complex<float>>& Noise(std::size_t a_nChannel) const { return m_Noise[a_nChannel]; }
    const std::vector<std::complex<float>>& Signal(std::size_t a_nChannel) const { return m_Signal[a_nChannel]; }
    std::size_t Period() const { return m_nPeriod; }

private:
    std::size_t m_nPeriod;
    std::vector<std::vector<std::complex<float>>> m_Signal, m_Noise;
};

// A periodic band-limited table read at a fractional position: s(n - delay)
// by a windowed sinc of 32 taps, whose coefficients are made again only when
// the delay moved by more than a thousandth of a sample (a slow drift).
class CDrifting {
public:
    std::complex<float> At(const std::vector<std::complex<float>>& a_Table, std::uint64_t a_n, double a_fDelay);

private:
    static constexpr int kHalf = 16;
    double m_fDelay = -1e300;
    long long m_nWhole = 0;
    float m_Coeff[2 * kHalf] = {};
};

// In-place radix-2 transform of a power-of-two length; a_bInverse without the
// 1/n.
void Transform(std::vector<std::complex<double>>& a_X, bool a_bInverse);

} // namespace nalvor_sim

#endif
