#include "periodic_peaks.h"

#include "fft_plan.h"
#include "spectrum_pair.h"
#include "work_buffer.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace nalvor_analysis {

namespace {

// A peak this close to the highest per sample of overlap is one noise could
// have made the highest: a white or many-tone signal keeps its other peaks
// well below (under 0.8 in the tests' captures), a periodic one reaches 1.
constexpr double kNearEqual = 0.95;
// Peaks below this share of the highest (the overlap at most half as long)
// are left alone: their own, shorter overlap does not compete.
constexpr double kLeastHeight = 0.5;

// |r|^2 over the lags -(n-1) .. n-1, stored at index lag + n - 1.
class CCorrelation {
public:
    CCorrelation(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_n) : m_n(a_n) {
        const int nOrder = OrderAtLeast(2 * a_n);
        const int nN = 1 << nOrder;
        const CFftPlan plan(nOrder);
        CWork<Ipp64fc> b = Padded(a_pB, a_n, nN);
        plan.Forward(b.data());
        {
            CWork<Ipp64fc> a = Padded(a_pA, a_n, nN);
            plan.Forward(a.data());
            // conj(B conj(A)) as the input of a forward transform: its result's
            // conjugate is the inverse transform of B conj(A), times N.
            for (int k = 0; k < nN; ++k)
                b[k] = Ipp64fc{b[k].re * a[k].re + b[k].im * a[k].im, -(b[k].im * a[k].re - b[k].re * a[k].im)};
        }
        plan.Forward(b.data());
        m_Power.Resize(2 * a_n - 1);
        m_Phase.Resize(2 * a_n - 1);
        for (int l = -(a_n - 1); l < a_n; ++l) {
            const Ipp64fc v = b[l >= 0 ? l : nN + l];
            m_Power[l + a_n - 1] = v.re * v.re + v.im * v.im;
            m_Phase[l + a_n - 1] = std::atan2(-v.im, v.re);
        }
    }

    int Lags() const { return 2 * m_n - 1; }
    long long LagOf(int a_i) const { return a_i - (m_n - 1); }
    double Height(int a_i) const { return std::sqrt(m_Power[a_i]); }
    double PerOverlap(int a_i) const { return Height(a_i) / static_cast<double>(m_n - std::llabs(LagOf(a_i))); }
    double Phase(int a_i) const { return m_Phase[a_i]; }
    bool IsLocalMax(int a_i) const {
        return a_i > 0 && a_i + 1 < Lags() && m_Power[a_i] >= m_Power[a_i - 1] && m_Power[a_i] >= m_Power[a_i + 1];
    }
    // The peak's position between its neighbours, by a parabola through the heights.
    double Refined(int a_i) const {
        if (a_i <= 0 || a_i + 1 >= Lags())
            return static_cast<double>(LagOf(a_i));
        const double y0 = Height(a_i - 1), y1 = Height(a_i), y2 = Height(a_i + 1);
        const double den = y0 - 2 * y1 + y2;
        const double d = den < 0 ? 0.5 * (y0 - y2) / den : 0.0;
        return static_cast<double>(LagOf(a_i)) + (std::fabs(d) <= 0.5 ? d : 0.0);
    }

private:
    static CWork<Ipp64fc> Padded(const Ipp64fc* a_p, int a_n, int a_nN) {
        CWork<Ipp64fc> x(a_nN);
        for (int m = 0; m < a_nN; ++m)
            x[m] = m < a_n ? a_p[m] : Ipp64fc{0.0, 0.0};
        return x;
    }

    int m_n;
    CWork<double> m_Power, m_Phase;
};

int Highest(const CCorrelation& a_R) {
    int best = 0;
    for (int i = 1; i < a_R.Lags(); ++i)
        if (a_R.Height(i) > a_R.Height(best))
            best = i;
    return best;
}

} // namespace

SPeakChoice ChoosePeak(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_n) {
    const CCorrelation r(a_pA, a_pB, a_n);
    const int top = Highest(r);
    const double height = r.Height(top), perOverlap = r.PerOverlap(top);
    std::vector<int> peaks{top};
    // Outwards from the highest on either side; a peak counts once the
    // correlation has dipped below half its height since the highest.
    for (int step : {-1, 1}) {
        double dip = height;
        for (int i = top + step; i > 0 && i + 1 < r.Lags(); i += step) {
            dip = std::fmin(dip, r.Height(i));
            if (r.IsLocalMax(i) && r.Height(i) >= kLeastHeight * height && dip < 0.5 * r.Height(i) &&
                r.PerOverlap(i) >= kNearEqual * perOverlap)
                peaks.push_back(i);
        }
    }
    int chosen = top;
    for (int i : peaks)
        if (std::llabs(r.LagOf(i)) < std::llabs(r.LagOf(chosen)))
            chosen = i;
    SPeakChoice c;
    c.m_nLag = r.LagOf(chosen);
    c.m_fLag = r.Refined(chosen);
    c.m_fPhase = r.Phase(chosen);
    c.m_bAmbiguous = peaks.size() > 1;
    // The period: from the peak taken to the nearest of the others.
    double nearest = INFINITY;
    for (int i : peaks)
        if (i != chosen)
            nearest = std::fmin(nearest, std::fabs(r.Refined(i) - c.m_fLag));
    c.m_fPeriod = c.m_bAmbiguous ? nearest : 0.0;
    return c;
}

} // namespace nalvor_analysis
