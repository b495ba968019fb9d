#include "periodic_peaks.h"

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
// Whole lags see a peak up to half a sample off, where a wide band loses up
// to half its height: candidates are taken from 0.4 of the export's and
// measured between the lags.
constexpr double kLeastWholeLag = 0.4;
// The most candidates measured between lags (the highest ones).
constexpr std::size_t kMostCandidates = 64;

struct SPeak {
    double m_fLag, m_fHeight;
};

// Whole lags that may hold a peak near-equal to the export's: local maxima
// high enough, above noise, each behind a dip below half its height on the
// way out from the export's lag; the highest kMostCandidates of them. A
// whole block of lags below the height holds none: it only deepens the dip.
std::vector<int> Candidates(const CCorrelation& a_R, int a_nFrom, double a_fLeast) {
    std::vector<int> found;
    const double least2 = a_fLeast * a_fLeast;
    const int nLast = a_R.Lags() - 1, nL = CCorrelation::BlockLength();
    for (int step : {-1, 1}) {
        double dip2 = a_R.Power(a_nFrom); // heights squared: half the height is a quarter
        double before = dip2;             // the power one lag nearer a_nFrom
        for (int i = a_nFrom + step; i > 0 && i < nLast;) {
            const int q = i / nL, first = step > 0 ? q * nL : std::min(q * nL + nL, nLast + 1) - 1;
            const int last = step > 0 ? std::min(q * nL + nL, nLast + 1) - 1 : q * nL; // in the walk's order
            if (i == first && last > 0 && last < nLast && a_R.BlockMax(q) < least2) {
                dip2 = std::min(dip2, a_R.BlockMin(q));
                before = a_R.Power(last);
                i = last + step;
                continue;
            }
            const double p = a_R.Power(i), after = a_R.Power(i + step);
            dip2 = std::min(dip2, p);
            if (p >= least2 && dip2 < 0.25 * p && p >= before && p >= after)
                found.push_back(i);
            before = p;
            i += step;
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

SPeakChoice ChoosePeak(const CCorrelation& a_R, double a_fCoreTime) {
    SPeakChoice c;
    const CCorrelation& r = a_R;
    const int nLength = r.Length();
    if (!(std::fabs(a_fCoreTime) < nLength - 1))
        return c;
    const SPeak core{a_fCoreTime, std::abs(r.At(a_fCoreTime))};
    c.m_fPeakPower = r.NoiseRms() > 0 ? std::pow(core.m_fHeight / r.NoiseRms(), 2) : 0.0;
    const double fPerOverlap = r.PerOverlap(core.m_fLag, core.m_fHeight);
    const int from = static_cast<int>(std::llround(a_fCoreTime)) + (nLength - 1);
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
