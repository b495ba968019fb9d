// The response across the band: Welch's cross spectrum of the two captures
// once the refined estimate's delay is removed, summed in equal sub-bands.
//
// The amplitude is the square root of the sub-band's power ratio, as the
// refined estimate's gain is the captures' energy ratio: it is free of the
// bias that noise on the reference gives |S_ab| / S_aa when both channels
// see the same signal-to-noise ratio, as receivers whose noise enters ahead
// of their filters do. The phase is that of the summed cross spectrum, and
// each sub-band is placed at its centre of cross power, where a phase that
// runs linearly across it takes its mean value.
#include "bandpass.h"

#include "estimate_pipeline.h"
#include "fft_plan.h"
#include "spectrum_pair.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace nalvor_analysis {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kBinsWanted = 32;     // per sub-band, when the captures are long enough
constexpr int kLeastBins = 4;       // per sub-band at the least
constexpr int kSegmentsWanted = 16; // segments a long segment must leave
// Coherence that noise alone exceeds with probability e^-14 (about 1e-6)
// over this many independent averages.
constexpr double kWeakCoherence = 14.0;

double Hann(int a_m, int a_nLength) {
    const double s = std::sin(kPi * a_m / a_nLength);
    return s * s;
}

int SegmentLength(long long a_nOverlap, int a_nSubbands) {
    int length = 1 << OrderAtLeast(kBinsWanted * a_nSubbands);
    const int least = 1 << OrderAtLeast(std::max(kLeastBins * a_nSubbands, 16));
    while (length > least && a_nOverlap < static_cast<long long>(kSegmentsWanted) * length)
        length /= 2;
    if (a_nOverlap < 2LL * length)
        throw CEstimateError("the captures are too short for that many sub-bands: the aligned overlap needs two "
                             "segments of at least 4 samples a sub-band");
    return length;
}

// Sums over the segments, per bin of the segment's transform.
struct SCrossSpectra {
    std::vector<double> m_Saa, m_Sbb;
    std::vector<cd> m_Sab;
    int m_nSegments = 0;
};

SCrossSpectra Average(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_nOverlap, int a_nLength) {
    const int hop = a_nLength / 2;
    SCrossSpectra s;
    s.m_Saa.assign(static_cast<std::size_t>(a_nLength), 0.0);
    s.m_Sbb.assign(static_cast<std::size_t>(a_nLength), 0.0);
    s.m_Sab.assign(static_cast<std::size_t>(a_nLength), cd(0, 0));
    s.m_nSegments = (a_nOverlap - a_nLength) / hop + 1;
    std::vector<double> w(static_cast<std::size_t>(a_nLength));
    for (int m = 0; m < a_nLength; ++m)
        w[static_cast<std::size_t>(m)] = Hann(m, a_nLength);
    const CFftPlan plan(OrderAtLeast(a_nLength));
    std::vector<Ipp64fc> xa(w.size()), xb(w.size());
    for (int q = 0; q < s.m_nSegments; ++q) {
        const Ipp64fc* pa = a_pA + static_cast<std::ptrdiff_t>(q) * hop;
        const Ipp64fc* pb = a_pB + static_cast<std::ptrdiff_t>(q) * hop;
        for (std::size_t m = 0; m < w.size(); ++m) {
            xa[m] = Ipp64fc{w[m] * pa[m].re, w[m] * pa[m].im};
            xb[m] = Ipp64fc{w[m] * pb[m].re, w[m] * pb[m].im};
        }
        plan.Forward(xa.data());
        plan.Forward(xb.data());
        for (std::size_t k = 0; k < w.size(); ++k) {
            const cd fa = Complex(xa[k]), fb = Complex(xb[k]);
            s.m_Saa[k] += std::norm(fa);
            s.m_Sbb[k] += std::norm(fb);
            s.m_Sab[k] += Mul(std::conj(fa), fb);
        }
    }
    return s;
}

// One sub-band's sums.
struct SBandSums {
    double m_fSaa = 0, m_fSbb = 0, m_fWeight = 0, m_fWeightedF = 0, m_fF = 0;
    cd m_Sab{0, 0};
    int m_nBins = 0;
};

std::vector<SBandSums> SumBands(const SCrossSpectra& a_S, int a_nLength, int a_nSubbands, double a_fRest) {
    std::vector<SBandSums> bands(static_cast<std::size_t>(a_nSubbands));
    for (int i = 0; i < a_nLength; ++i) { // i counts the bins from -1/2 up
        const int k = (i + a_nLength / 2) % a_nLength;
        const double f = -0.5 + static_cast<double>(i) / a_nLength;
        const auto j = static_cast<std::size_t>(static_cast<long long>(i) * a_nSubbands / a_nLength);
        // The rest of the delay below a whole sample, removed on the spectrum.
        const cd sab = Mul(a_S.m_Sab[static_cast<std::size_t>(k)], std::polar(1.0, 2 * kPi * f * a_fRest));
        SBandSums& b = bands[j];
        b.m_fSaa += a_S.m_Saa[static_cast<std::size_t>(k)];
        b.m_fSbb += a_S.m_Sbb[static_cast<std::size_t>(k)];
        b.m_Sab += sab;
        b.m_fWeight += std::abs(sab);
        b.m_fWeightedF += std::abs(sab) * f;
        b.m_fF += f;
        ++b.m_nBins;
    }
    return bands;
}

NalvorSubband BandOf(const SBandSums& a_B, double a_fAverages) {
    NalvorSubband s{};
    s.averages = a_fAverages;
    s.bins = a_B.m_nBins;
    s.frequency = a_B.m_fWeight > 0 ? a_B.m_fWeightedF / a_B.m_fWeight : a_B.m_fF / a_B.m_nBins;
    const bool energy = a_B.m_fSaa > 0 && a_B.m_fSbb > 0;
    s.amplitude = energy ? std::sqrt(a_B.m_fSbb / a_B.m_fSaa) : 0.0;
    s.phase = std::arg(a_B.m_Sab);
    s.coherence = energy ? std::min(1.0, std::norm(a_B.m_Sab) / (a_B.m_fSaa * a_B.m_fSbb)) : 0.0;
    // A coherence below what noise alone gives is held at that level, so
    // that the std stays finite.
    const double c = std::max(s.coherence, 1.0 / a_fAverages);
    s.phase_std = std::sqrt((1 - c) / (2 * a_fAverages * c));
    s.amplitude_std = s.amplitude * s.phase_std;
    if (!energy || s.coherence < kWeakCoherence / a_fAverages)
        s.flags |= NALVOR_SUBBAND_WEAK;
    return s;
}

bool Strong(const NalvorSubband& a_S) { return (a_S.flags & NALVOR_SUBBAND_WEAK) == 0; }

// Phases continuous from sub-band to sub-band, outward from the most
// coherent one, each the nearest turn to the strong one before it.
void Unwrap(std::vector<NalvorSubband>& a_Bands) {
    const auto best = static_cast<std::size_t>(std::max_element(a_Bands.begin(), a_Bands.end(),
                                                                [](const NalvorSubband& a_X, const NalvorSubband& a_Y) {
                                                                    return a_X.coherence < a_Y.coherence;
                                                                }) -
                                               a_Bands.begin());
    const auto walk = [&](int a_nStep) {
        double last = a_Bands[best].phase;
        for (auto j = static_cast<long long>(best) + a_nStep; j >= 0 && j < static_cast<long long>(a_Bands.size());
             j += a_nStep) {
            NalvorSubband& s = a_Bands[static_cast<std::size_t>(j)];
            s.phase += 2 * kPi * std::round((last - s.phase) / (2 * kPi));
            if (Strong(s))
                last = s.phase;
        }
    };
    walk(1);
    walk(-1);
}

double Weight(double a_fStd) { return 1.0 / std::pow(std::max(a_fStd, 1e-12), 2); }

void Fit(std::vector<NalvorSubband>& a_Bands, NalvorBandpass& a_Out) {
    std::vector<double> f, amp, ampW, ph, phW;
    for (const NalvorSubband& s : a_Bands)
        if (Strong(s)) {
            f.push_back(s.frequency);
            amp.push_back(s.amplitude);
            ampW.push_back(Weight(s.amplitude_std));
            ph.push_back(s.phase);
            phW.push_back(Weight(s.phase_std));
        }
    a_Out.strong = static_cast<int>(f.size());
    if (f.empty()) {
        a_Out.amplitude_chi2 = a_Out.phase_chi2 = NAN;
        return;
    }
    const int degree = std::min(NALVOR_BANDPASS_FIT_DEGREE, static_cast<int>(f.size()) - 1);
    a_Out.fit_degree = degree;
    a_Out.amplitude_chi2 = FitPolynomial(f, amp, ampW, degree, a_Out.amplitude_poly);
    a_Out.phase_chi2 = FitPolynomial(f, ph, phW, degree, a_Out.phase_poly);
    for (NalvorSubband& s : a_Bands) {
        s.amplitude_fit = Polynomial(a_Out.amplitude_poly, s.frequency);
        s.phase_fit = Polynomial(a_Out.phase_poly, s.frequency);
    }
}

// The project's consistency rule: a reduced chi-square beyond 1 + 5 sqrt(2/dof).
bool Consistent(double a_fChi2, long a_nDof) {
    return a_nDof < 1 || !(a_fChi2 > 1 + 5 * std::sqrt(2.0 / static_cast<double>(a_nDof)));
}

// The strong sub-bands against the common gain and phase, and the simplest
// model they do not contradict.
void ChooseModel(const std::vector<NalvorSubband>& a_Bands, NalvorBandpass& a_Out) {
    double chi2 = 0;
    long count = 0;
    for (const NalvorSubband& s : a_Bands)
        if (Strong(s)) {
            const double da = s.amplitude - a_Out.common.gain;
            const double dp = std::remainder(s.phase - a_Out.common.phase, 2 * kPi);
            chi2 += da * da * Weight(s.amplitude_std) + dp * dp * Weight(s.phase_std);
            count += 2;
        }
    a_Out.flat_chi2 = count > 0 ? chi2 / static_cast<double>(count) : NAN;
    const long fitDof = a_Out.strong - (NALVOR_BANDPASS_FIT_DEGREE + 1);
    if (Consistent(a_Out.flat_chi2, count))
        a_Out.model = NALVOR_BANDPASS_FLAT;
    else if (fitDof > 0 && Consistent(a_Out.amplitude_chi2, fitDof) && Consistent(a_Out.phase_chi2, fitDof))
        a_Out.model = NALVOR_BANDPASS_SMOOTH;
    else
        a_Out.model = NALVOR_BANDPASS_SUBBANDS;
}

} // namespace

double IndependentAverages(int a_nLength, int a_nSegments, int a_nBins) {
    double w2 = 0;
    for (int m = 0; m < a_nLength; ++m)
        w2 += std::pow(Hann(m, a_nLength), 2);
    double total = 0;
    for (int ds = -1; ds <= 1; ++ds) { // segments further apart do not overlap
        const int shift = std::abs(ds) * a_nLength / 2;
        for (int dk = -3; dk <= 3; ++dk) { // the window's product is nil beyond
            cd c(0, 0);
            for (int m = 0; m + shift < a_nLength; ++m)
                c += Hann(m, a_nLength) * Hann(m + shift, a_nLength) * std::polar(1.0, -2 * kPi * dk * m / a_nLength);
            const double pairs =
                std::max(0, a_nSegments - std::abs(ds)) * static_cast<double>(std::max(0, a_nBins - std::abs(dk)));
            total += pairs * std::norm(c / w2);
        }
    }
    const double terms = static_cast<double>(a_nSegments) * a_nBins;
    return terms * terms / total;
}

void EstimateBandpass(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_n, int a_nSubbands, NalvorBandpass* a_pOut,
                      NalvorSubband* a_pBands) {
    if (a_pOut == nullptr || a_pBands == nullptr)
        throw CEstimateError("a null pointer was given");
    if (a_nSubbands < 1 || a_nSubbands > NALVOR_MAX_SUBBANDS)
        throw CEstimateError("the number of sub-bands is below 1 or above NALVOR_MAX_SUBBANDS (4096)");
    NalvorBandpass out{};
    Estimate(a_pA, a_pB, a_n, EMethod::kRefined, &out.common);
    const long long whole = std::llround(out.common.time);
    const double rest = out.common.time - static_cast<double>(whole);
    if (std::llabs(whole) >= a_n)
        throw CEstimateError("the captures do not overlap at the estimated delay");
    const int overlap = a_n - static_cast<int>(std::llabs(whole));
    const Ipp64fc* pa = a_pA + (whole < 0 ? -whole : 0);
    const Ipp64fc* pb = a_pB + (whole > 0 ? whole : 0);
    const int length = SegmentLength(overlap, a_nSubbands);
    const SCrossSpectra spectra = Average(pa, pb, overlap, length);
    const std::vector<SBandSums> sums = SumBands(spectra, length, a_nSubbands, rest);
    std::map<int, double> averages; // by bins a sub-band holds
    std::vector<NalvorSubband> bands;
    for (const SBandSums& b : sums) {
        if (averages.count(b.m_nBins) == 0)
            averages[b.m_nBins] = IndependentAverages(length, spectra.m_nSegments, b.m_nBins);
        bands.push_back(BandOf(b, averages[b.m_nBins]));
    }
    Unwrap(bands);
    out.subbands = a_nSubbands;
    out.segment_length = length;
    out.segments = spectra.m_nSegments;
    Fit(bands, out);
    ChooseModel(bands, out);
    *a_pOut = out;
    std::copy(bands.begin(), bands.end(), a_pBands);
}

} // namespace nalvor_analysis
