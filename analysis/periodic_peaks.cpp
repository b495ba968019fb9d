#include "periodic_peaks.h"

#include "fft_plan.h"
#include "spectrum_pair.h"
#include "work_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace nalvor_analysis {

namespace {

// A peak this close to the export's per sample of overlap is one noise could
// have made the highest: a white or many-tone signal keeps its other peaks
// well below (under 0.8 in the tests' captures), a periodic one reaches 1.
constexpr double kNearEqual = 0.95;
// Peaks below this share of the export's (the overlap at most half as long)
// are left alone: their own, shorter overlap does not compete.
constexpr double kLeastHeight = 0.5;
// Nor do peaks that noise alone could raise: between captures without a
// common signal r(l) has a mean square of sum_f Sa(f) Sb(f) over the band
// (Sa, Sb the captures' power spectra; Ea Eb / n for white noise), and |r|
// exceeds 6 times its rms with a chance of e^-36 a lag. Low-SNR captures
// whose peak stands little above noise are told apart by their SNR flags.
constexpr double kNoiseMargin = 6.0;
// The spectra are averaged over this many bins for that sum: the shape of a
// filtered noise is kept, while the lines of a comb of tones, spread over the
// bins around them, do not count as noise.
constexpr int kNoiseBins = 64;
// Whole lags see a peak up to half a sample off, where a wide band loses up
// to half its height: candidates are taken from 0.4 of the export's and
// measured between the lags.
constexpr double kLeastWholeLag = 0.4;
// The interpolation kernel's half-width in lags (a Hann-tapered sinc), and
// the most candidates measured between lags (the highest ones).
constexpr int kKernel = 32;
constexpr std::size_t kMostCandidates = 64;
constexpr double kPi = 3.141592653589793;

// r(l) over the lags -(n-1) .. n-1, stored at index l + n - 1. The captures
// are zero-extended to twice their length at least, so r is band-limited
// and known between lags by interpolation.
class CCorrelation {
public:
    CCorrelation(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_n) : m_n(a_n) {
        const int nOrder = OrderAtLeast(2 * a_n);
        m_nN = 1 << nOrder;
        const CFftPlan plan(nOrder);
        m_R = Padded(a_pB, a_n, m_nN);
        plan.Forward(m_R.data());
        {
            CWork<Ipp64fc> a = Padded(a_pA, a_n, m_nN);
            plan.Forward(a.data());
            // conj(B conj(A)) as the input of a forward transform: its result's
            // conjugate is the inverse transform of B conj(A), times N. The
            // spectra's powers, averaged over kNoiseBins bins, give the noise.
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
        }
        plan.Forward(m_R.data());
        m_fScale2 = 1.0 / (static_cast<double>(m_nN) * m_nN);
    }

    int Lags() const { return 2 * m_n - 1; }
    long long LagOf(int a_i) const { return a_i - (m_n - 1); }
    double NoiseRms() const { return m_fNoiseRms; }
    double Power(int a_i) const {
        const Ipp64fc v = m_R[Slot(a_i)];
        return (v.re * v.re + v.im * v.im) * m_fScale2;
    }
    bool IsLocalMax(int a_i) const {
        return a_i > 0 && a_i + 1 < Lags() && Power(a_i) >= Power(a_i - 1) && Power(a_i) >= Power(a_i + 1);
    }
    // r at lag index a_i (whole lags).
    cd AtIndex(int a_i) const {
        const Ipp64fc v = m_R[Slot(a_i)];
        return cd(v.re, -v.im) / static_cast<double>(m_nN);
    }
    // r at a lag between whole ones.
    cd At(double a_fLag) const {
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
    // The highest point within half a lag of whole lag a_i: a parabola through
    // the heights at a quarter lag apart, around the best of them.
    double PeakNear(int a_i) const {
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
    double PerOverlap(double a_fLag, double a_fHeight) const { return a_fHeight / (m_n - std::fabs(a_fLag)); }

private:
    // Where lag index a_i lies in the transform: negative lags wrap to its end.
    int Slot(int a_i) const {
        const int l = a_i - (m_n - 1);
        return l >= 0 ? l : m_nN + l;
    }
    static CWork<Ipp64fc> Padded(const Ipp64fc* a_p, int a_n, int a_nN) {
        CWork<Ipp64fc> x(a_nN);
        std::copy(a_p, a_p + a_n, x.data());
        std::fill(x.data() + a_n, x.data() + a_nN, Ipp64fc{0.0, 0.0});
        return x;
    }

    int m_n, m_nN = 0;
    double m_fNoiseRms = 0, m_fScale2 = 0;
    CWork<Ipp64fc> m_R; // the transform, holding N conj(r) at each lag
};

struct SPeak {
    double m_fLag, m_fHeight;
};

// Whole lags that may hold a peak near-equal to the export's: local maxima
// high enough, above noise, each behind a dip below half its height on the
// way out from the export's lag; the highest kMostCandidates of them.
std::vector<int> Candidates(const CCorrelation& a_R, int a_nFrom, double a_fLeast) {
    std::vector<int> found;
    const double least2 = a_fLeast * a_fLeast;
    for (int step : {-1, 1}) {
        double dip2 = a_R.Power(a_nFrom); // heights squared: half the height is a quarter
        for (int i = a_nFrom + step; i > 0 && i + 1 < a_R.Lags(); i += step) {
            const double p = a_R.Power(i);
            dip2 = std::fmin(dip2, p);
            if (p >= least2 && dip2 < 0.25 * p && a_R.IsLocalMax(i))
                found.push_back(i);
        }
    }
    if (found.size() > kMostCandidates) {
        std::nth_element(found.begin(), found.begin() + kMostCandidates, found.end(),
                         [&](int a_i, int a_j) { return a_R.Power(a_i) > a_R.Power(a_j); });
        found.resize(kMostCandidates);
    }
    return found;
}

} // namespace

SPeakChoice ChoosePeak(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_n, double a_fCoreTime) {
    SPeakChoice c;
    if (!(std::fabs(a_fCoreTime) < a_n - 1))
        return c;
    const CCorrelation r(a_pA, a_pB, a_n);
    const SPeak core{a_fCoreTime, std::abs(r.At(a_fCoreTime))};
    c.m_fPeakPower = r.NoiseRms() > 0 ? std::pow(core.m_fHeight / r.NoiseRms(), 2) : 0.0;
    const double fPerOverlap = r.PerOverlap(core.m_fLag, core.m_fHeight);
    const int from = static_cast<int>(std::llround(a_fCoreTime)) + (a_n - 1);
    const double least = std::fmax(kLeastWholeLag * core.m_fHeight, kNoiseMargin * r.NoiseRms());
    std::vector<SPeak> peaks{core};
    for (int i : Candidates(r, from, least)) {
        const double lag = r.PeakNear(i), height = std::abs(r.At(lag));
        // Two whole lags of one broad peak measure to the same place.
        const bool seen = std::any_of(peaks.begin(), peaks.end(),
                                      [&](const SPeak& a_P) { return std::fabs(a_P.m_fLag - lag) < 1.0; });
        if (!seen && height >= kLeastHeight * core.m_fHeight && height >= kNoiseMargin * r.NoiseRms() &&
            r.PerOverlap(lag, height) >= kNearEqual * fPerOverlap)
            peaks.push_back(SPeak{lag, height});
    }
    if (peaks.size() == 1)
        return c;
    const SPeak* chosen = &peaks.front();
    for (const SPeak& p : peaks)
        if (std::fabs(p.m_fLag) < std::fabs(chosen->m_fLag))
            chosen = &p;
    c.m_bAmbiguous = true;
    c.m_fLag = chosen->m_fLag;
    c.m_nLag = std::llround(chosen->m_fLag);
    c.m_fPhase = std::arg(r.At(chosen->m_fLag));
    c.m_fPeriod = INFINITY;
    for (const SPeak& p : peaks)
        if (&p != chosen)
            c.m_fPeriod = std::fmin(c.m_fPeriod, std::fabs(p.m_fLag - chosen->m_fLag));
    return c;
}

} // namespace nalvor_analysis
