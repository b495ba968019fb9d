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

// cos and sin of pi m / kKernel for m = -kKernel .. kKernel, at index m + kKernel.
struct STaperTurns {
    double m_Cos[2 * kKernel + 1], m_Sin[2 * kKernel + 1];
};

const STaperTurns& TaperTurns() {
    static const STaperTurns s_Turns = [] {
        STaperTurns t{};
        for (int m = -kKernel; m <= kKernel; ++m) {
            t.m_Cos[m + kKernel] = std::cos(kPi * m / kKernel);
            t.m_Sin[m + kKernel] = std::sin(kPi * m / kKernel);
        }
        return t;
    }();
    return s_Turns;
}

CWork<Ipp64fc> Padded(const Ipp64fc* a_p, int a_n, int a_nN) {
    CWork<Ipp64fc> x(a_nN);
    std::copy(a_p, a_p + a_n, x.data());
    // At memory speed (a loop of 16-byte stores took a quarter of this
    // constructor's time); at least a_n zeros, the transform being twice as long.
    ippsZero_64fc(x.data() + a_n, a_nN - a_n);
    return x;
}

// The highest and lowest power of a_n values in a row, into a_pMax, a_pMin:
// two of each kept, so that each chain of comparisons waits half as long.
void Extremes(const Ipp64fc* a_p, int a_n, double* a_pMax, double* a_pMin) {
    double fMax0 = *a_pMax, fMax1 = *a_pMax, fMin0 = *a_pMin, fMin1 = *a_pMin;
    int i = 0;
    for (; i + 1 < a_n; i += 2) {
        const double p0 = a_p[i].re * a_p[i].re + a_p[i].im * a_p[i].im;
        const double p1 = a_p[i + 1].re * a_p[i + 1].re + a_p[i + 1].im * a_p[i + 1].im;
        fMax0 = std::max(fMax0, p0);
        fMax1 = std::max(fMax1, p1);
        fMin0 = std::min(fMin0, p0);
        fMin1 = std::min(fMin1, p1);
    }
    if (i < a_n) {
        const double p = a_p[i].re * a_p[i].re + a_p[i].im * a_p[i].im;
        fMax0 = std::max(fMax0, p);
        fMin0 = std::min(fMin0, p);
    }
    *a_pMax = std::max(fMax0, fMax1);
    *a_pMin = std::min(fMin0, fMin1);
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
    double fSum = 0;
    for (int k0 = 0; k0 < m_nN; k0 += kNoiseBins) {
        const int k1 = std::min(k0 + kNoiseBins, m_nN);
        double fBandA = 0, fBandB = 0;
        for (int k = k0; k < k1; ++k) {
            const Ipp64fc b = m_R[k], x = a[k];
            fBandA += x.re * x.re + x.im * x.im;
            fBandB += b.re * b.re + b.im * b.im;
            m_R[k] = Ipp64fc{b.re * x.re + b.im * x.im, b.re * x.im - b.im * x.re};
        }
        fSum += fBandA * fBandB / kNoiseBins;
    }
    m_fNoiseRms = std::sqrt(fSum / (static_cast<double>(a_n) * m_nN));
    plan.Forward(m_R.data());
    m_fScale2 = 1.0 / (static_cast<double>(m_nN) * m_nN);
    MeasureBlocks();
}

// The powers of each block of lags, in one pass over the transform; a block
// lies in at most two runs of it (negative lags at its end).
void CCorrelation::MeasureBlocks() {
    const int nBlocks = (Lags() + kBlock - 1) / kBlock, nZero = m_n - 1; // index of lag 0
    m_BlockMax.Resize(nBlocks);
    m_BlockMin.Resize(nBlocks);
    for (int q = 0; q < nBlocks; ++q) {
        const int i0 = q * kBlock, i1 = std::min(i0 + kBlock, Lags());
        double fMax = -1, fMin = INFINITY;
        if (i0 < nZero)
            Extremes(m_R.data() + Slot(i0), std::min(i1, nZero) - i0, &fMax, &fMin);
        if (i1 > nZero)
            Extremes(m_R.data() + Slot(std::max(i0, nZero)), i1 - std::max(i0, nZero), &fMax, &fMin);
        // Scaling is monotonic: these are the highest and lowest of Power() exactly.
        m_BlockMax[q] = fMax * m_fScale2;
        m_BlockMin[q] = fMin * m_fScale2;
    }
}

cd CCorrelation::At(double a_fLag) const {
    const double x = a_fLag + (m_n - 1), fWhole = std::floor(x), f = x - fWhole;
    const int nWhole = static_cast<int>(fWhole);
    const int lo = std::max(0, nWhole - kKernel + 1);
    const int hi = std::min(Lags() - 1, nWhole + kKernel);
    // At lag index i, x - i = f + m with m = nWhole - i whole: sin(pi (f + m))
    // is sin(pi f) of alternating sign, and the taper's cosine follows from
    // the angle of f and the table's of m.
    const double fSin = std::sin(kPi * f);
    const double fCos = std::cos(kPi * f / kKernel), fSinK = std::sin(kPi * f / kKernel);
    const STaperTurns& turns = TaperTurns();
    cd sum = 0;
    for (int i = lo; i <= hi; ++i) {
        const int m = nWhole - i;
        const double d = x - i;
        const double sinc = std::fabs(d) < 1e-12 ? 1.0 : ((m & 1) != 0 ? -fSin : fSin) / (kPi * d);
        const double taper = 0.5 + 0.5 * (fCos * turns.m_Cos[m + kKernel] - fSinK * turns.m_Sin[m + kKernel]);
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
    int q = 0;
    for (int j = 1; j < Blocks(); ++j)
        if (m_BlockMax[j] > m_BlockMax[q])
            q = j;
    int best = q * kBlock;
    for (int i = best; i < std::min(best + kBlock, Lags()); ++i)
        if (Power(i) == m_BlockMax[q]) {
            best = i;
            break;
        }
    return PeakNear(best);
}

} // namespace nalvor_analysis
