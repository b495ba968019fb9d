#include "sim_signal.h"

#include <cmath>
#include <random>
#include <stdexcept>

namespace nalvor_sim {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Signed frequency of bin a_k of an a_n-point transform, cycles per sample.
double BinFrequency(std::size_t a_k, std::size_t a_n) {
    const auto k = static_cast<double>(a_k), n = static_cast<double>(a_n);
    return a_k < a_n / 2 ? k / n : k / n - 1.0;
}

// Odd lengths near a_nPeriod that share no factor with it: one per channel.
std::size_t NoisePeriod(std::size_t a_nPeriod, std::size_t a_nChannel) { return a_nPeriod + 2 * 997 * a_nChannel + 1; }

} // namespace

void Transform(std::vector<std::complex<double>>& a_X, bool a_bInverse) {
    const std::size_t n = a_X.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a_X[i], a_X[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = (a_bInverse ? 2 : -2) * kPi / static_cast<double>(len);
        for (std::size_t i = 0; i < n; i += len) {
            for (std::size_t k = 0; k < len / 2; ++k) {
                // Each twiddle from its own angle: no error builds up along the row.
                const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
                const std::complex<double> u = a_X[i + k], v = a_X[i + k + len / 2] * w;
                a_X[i + k] = u + v;
                a_X[i + k + len / 2] = u - v;
            }
        }
    }
}

std::complex<float> CDrifting::At(const std::vector<std::complex<float>>& a_Table, std::uint64_t a_n, double a_fDelay) {
    if (std::fabs(a_fDelay - m_fDelay) > 1e-3) {
        m_fDelay = a_fDelay;
        m_nWhole = static_cast<long long>(std::floor(a_fDelay));
        const double frac = a_fDelay - static_cast<double>(m_nWhole);
        // s(n - W - f) = sum over k of s[n - W - k] sinc(k - f), Blackman-windowed.
        for (int i = 0; i < 2 * kHalf; ++i) {
            const double x = (i - kHalf + 1) - frac;
            const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(kPi * x) / (kPi * x);
            const double u = (x + kHalf + 0.5) / (2 * kHalf + 1); // 0..1 across the window
            const double window = 0.42 - 0.5 * std::cos(2 * kPi * u) + 0.08 * std::cos(4 * kPi * u);
            m_Coeff[i] = static_cast<float>(sinc * window);
        }
    }
    const std::size_t mask = a_Table.size() - 1;
    std::complex<float> sum = 0;
    const auto base = static_cast<long long>(a_n) - m_nWhole;
    for (int i = 0; i < 2 * kHalf; ++i)
        sum += a_Table[static_cast<std::size_t>(base - (i - kHalf + 1)) & mask] * m_Coeff[i];
    return sum;
}

CSignalTables::CSignalTables(const CSignalPlan& a_Plan) : m_nPeriod(a_Plan.m_nPeriod) {
    if (m_nPeriod < 1024 || (m_nPeriod & (m_nPeriod - 1)) != 0)
        throw std::invalid_argument("period must be a power of two of at least 1024");
    if (!(a_Plan.m_fBandwidth > 0.0 && a_Plan.m_fBandwidth <= 1.0))
        throw std::invalid_argument("bandwidth must be in (0, 1]");
    std::mt19937_64 random(a_Plan.m_nSeed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<std::complex<double>> spectrum(m_nPeriod);
    std::size_t occupied = 0;
    for (std::size_t k = 0; k < m_nPeriod; ++k) {
        if (std::fabs(BinFrequency(k, m_nPeriod)) < 0.5 * a_Plan.m_fBandwidth) {
            spectrum[k] = {normal(random), normal(random)};
            ++occupied;
        }
    }
    // Unit mean power: the inverse transform's sum over `occupied` bins of
    // variance 2 gives 2 * occupied per sample.
    const double scale = 1.0 / std::sqrt(2.0 * static_cast<double>(occupied));
    for (std::size_t c = 0; c < a_Plan.m_Delays.size(); ++c) {
        std::vector<std::complex<double>> x(m_nPeriod);
        for (std::size_t k = 0; k < m_nPeriod; ++k)
            x[k] = spectrum[k] * std::polar(scale, -2 * kPi * BinFrequency(k, m_nPeriod) * a_Plan.m_Delays[c]);
        Transform(x, true);
        m_Signal.emplace_back(x.begin(), x.end());
        const double sigma = std::sqrt(0.5 * a_Plan.m_NoisePower[c]);
        std::vector<std::complex<float>> noise(NoisePeriod(m_nPeriod, c));
        for (std::complex<float>& v : noise)
            v = {static_cast<float>(sigma * normal(random)), static_cast<float>(sigma * normal(random))};
        m_Noise.push_back(std::move(noise));
    }
}

} // namespace nalvor_sim
