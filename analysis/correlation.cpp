#include "correlation.h"

#include "fft_plan.h"
#include "nalvor_pi.h"

#include <algorithm>
#include <cmath>

namespace nalvor_analysis {

namespace {

// The spectra are averaged over this many bins for the noise's level: the
// shape of a filtered noise is kept, while the lines of a comb of tones,
// spread over the bins around them, do not count as noise.
constexpr int kNoiseBins = 64;
// The interpolation kernel's half-width in lags (a Hann-tapered sinc).
constexpr int kKernel = 32;
constexpr double kPi = NALVOR_PI;

CWork<Ipp64fc> Padded(const Ipp64fc* a_p, int a_n, int a_nN) {
    CWork<Ipp64fc> x(a_nN);
    std::copy(a_p, a_p + a_n, x.data());
    std::fill(x.data() + a_n, x.data() + a_nN, Ipp64fc{0.0, 0.0});
    return x;
}

} // namespace

CCorrelation::CCorrelation(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_n) : m_n(a_n) {
    const int nOrder = OrderAtLeast(2 * a_n);
    m_nN = 1 << nOrder;
    const CFftPlan plan(nOrder);
    m_R = Padded(a_pB, a_n, m_nN);
    plan.Forward(m_R.data());
    CWork<Ipp64fc> a = Padded(a_pA, a_n, m_nN);
    plan.Forward(a.data());
    // conj(B conj(A)) as the input of a forward transform: its result's
    // conjugate is the inverse transform of B conj(A), times N. Between
    // captures without a common signal r(l) has a mean square of
    // sum_f Sa(f) Sb(f) over the band (Sa, Sb the captures' power spectra;
    // Ea Eb / n for white noise), from the spectra's powers averaged over
    // kNoiseBins bins.
    double fSum = 0, fBandA = 0, fBandB = 0;
    for (int k = 0; k < m_nN; ++k) {
        const Ipp64fc b = m_R[k], x = a[k];
        fBandA += x.re * x.re + x.im * x.im;
        fBandB += b.re * b.re + b.im * b.im;
        if ((k + 1) % kNoiseBins == 0 || k + 1 == m_nN) {
            fSum += fBandA * fBandB / kNoiseBins;
            fBandA = fBandB = 0;
        }
        m_R[k] = Ipp64fc{b.re * x.re + b.im * x.im, b.re * x.im - b.im * x.re};
    }
    m_fNoiseRms = std::sqrt(fSum / (static_cast<double>(a_n) * m_nN));
    plan.Forward(m_R.data());
    m_fScale2 = 1.0 / (static_cast<double>(m_nN) * m_nN);
}

cd CCorrelation::At(double a_fLag) const {
    const double x = a_fLag + (m_n - 1);
    const int lo = std::max(0, static_cast<int>(std::floor(x)) - kKernel + 1);
    const int hi = std::min(Lags() - 1, static_cast<int>(std::floor(x)) + kKernel);
    cd sum = 0;
    for (int i = lo; i <= hi; ++i) {
        const double d = x - i;
        const double sinc = std::fabs(d) < 1e-12 ? 1.0 : std::sin(kPi * d) / (kPi * d);
        const double taper = 0.5 + 0.5 * std::cos(kPi * d / kKernel);
        sum += AtIndex(i) * (sinc * taper);
    }
    return sum;
}

// A parabola through the heights a quarter lag apart, around the best of them.
double CCorrelation::PeakNear(int a_i) const {
    const double l = static_cast<double>(LagOf(a_i));
    double best = l, top = std::abs(At(l));
    for (double d : {-0.5, -0.25, 0.25, 0.5})
        if (const double h = std::abs(At(l + d)); h > top) {
            top = h;
            best = l + d;
        }
    const double y0 = std::abs(At(best - 0.25)), y2 = std::abs(At(best + 0.25));
    const double den = y0 - 2 * top + y2;
    return den < 0 ? best + 0.125 * (y0 - y2) / den : best;
}

double CCorrelation::Strongest() const {
    int best = 0;
    double top = -1;
    for (int i = 0; i < Lags(); ++i)
        if (const double p = Power(i); p > top) {
            top = p;
            best = i;
        }
    return PeakNear(best);
}

} // namespace nalvor_analysis
