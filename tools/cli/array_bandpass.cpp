#include "array_bandpass.h"

#include "block_estimate.h"
#include "cli_error.h"
#include "parallel.h"
#include "window_blocks.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

namespace nalvor_cli {
namespace {

using nlohmann::json;

constexpr double kDegPerRad = 180.0 / 3.141592653589793;

template <class F> json Column(const std::vector<NalvorSubband>& a_Bands, F a_Get) {
    json v = json::array();
    for (const NalvorSubband& s : a_Bands)
        v.push_back(a_Get(s));
    return v;
}

json Poly(const double (&a_C)[NALVOR_BANDPASS_FIT_DEGREE + 1]) {
    return json(std::vector<double>(std::begin(a_C), std::end(a_C)));
}

CBandpassResult MeasureChannel(const CChannelSet& a_Set, int a_nReference, int a_nChannel, std::uint64_t a_nOffset,
                               std::uint64_t a_nCount, int a_nSubbands) {
    std::vector<Ipp64fc> ref(static_cast<std::size_t>(a_nCount)), other(ref.size());
    a_Set.Read(a_nReference, a_nOffset, a_nCount, ref.data());
    a_Set.Read(a_nChannel, a_nOffset, a_nCount, other.data());
    CBandpassResult r;
    r.m_nChannel = a_nChannel;
    r.m_Bands.resize(static_cast<std::size_t>(a_nSubbands));
    if (NalvorEstimateBandpass(ref.data(), other.data(), static_cast<int>(a_nCount), a_nSubbands, &r.m_Summary,
                               r.m_Bands.data()) != 0)
        throw CCliError(a_Set.Describe(a_nChannel) + ": --bandpass: " + NalvorAnalysisLastError());
    // Without a strong sub-band the model is flat: nothing to equalise.
    if (r.m_Summary.strong == 0)
        return r;
    r.m_bEqualiser = true;
    int half = 0;
    if (NalvorEqualiserHalfLength(a_nSubbands, &half) != NALVOR_OK)
        throw CCliError(std::string("--bandpass: ") + NalvorAnalysisLastError());
    std::vector<Ipp64fc> taps(2 * static_cast<std::size_t>(half) + 1);
    if (NalvorDesignEqualiser(&r.m_Summary, r.m_Bands.data(), a_nSubbands, taps.data(), &r.m_Equaliser) != 0)
        throw CCliError(a_Set.Describe(a_nChannel) + ": --bandpass: " + NalvorAnalysisLastError());
    return r;
}

constexpr const char* kModels[] = {"flat", "smooth", "subbands"}; // NALVOR_BANDPASS_* in order

} // namespace

const char* BandpassModelName(int a_nModel) { return a_nModel >= 0 && a_nModel < 3 ? kModels[a_nModel] : "unknown"; }

int BandpassModelOf(const std::string& a_Name) {
    for (int m = 0; m < 3; ++m)
        if (a_Name == kModels[m])
            return m;
    return -1;
}

void CheckBandpass(int a_nSubbands, std::uint64_t a_nCount) {
    if (a_nSubbands < 1 || a_nSubbands > NALVOR_MAX_SUBBANDS)
        throw CCliError("--bandpass must be from 1 to " + std::to_string(NALVOR_MAX_SUBBANDS) + " sub-bands");
    if (a_nCount > EstimateBlockLimit())
        throw CCliError("--bandpass measures one window of at most " + std::to_string(EstimateBlockLimit()) +
                        " samples; this one holds " + std::to_string(a_nCount) + " (use --count)");
}

std::vector<CBandpassResult> MeasureBandpass(const CChannelSet& a_Set, int a_nReference,
                                             const std::vector<int>& a_Others, std::uint64_t a_nOffset,
                                             std::uint64_t a_nCount, int a_nSubbands, unsigned a_nThreads) {
    std::vector<CBandpassResult> results(a_Others.size());
    ParallelFor(a_Others.size(), BlocksInFlight(a_nThreads, a_nCount), [&](std::size_t a_i) {
        results[a_i] = MeasureChannel(a_Set, a_nReference, a_Others[a_i], a_nOffset, a_nCount, a_nSubbands);
    });
    return results;
}

json DescribeBandpass(const CBandpassResult& a_R, std::optional<double> a_fRate) {
    const NalvorBandpass& s = a_R.m_Summary;
    const std::vector<NalvorSubband>& b = a_R.m_Bands;
    json out = {
        {"subbands", s.subbands},
        {"delay_samples", s.common.time},
        {"segment_length", s.segment_length},
        {"segments", s.segments},
        {"strong", s.strong},
        {"model", BandpassModelName(s.model)},
        {"fit_degree", s.fit_degree},
        {"flat_chi2", s.flat_chi2},
        {"frequency", Column(b, [](const NalvorSubband& x) { return x.frequency; })},
        {"frequency_hz", a_fRate ? Column(b, [&](const NalvorSubband& x) { return x.frequency * *a_fRate; }) : json()},
        {"amplitude", Column(b, [](const NalvorSubband& x) { return x.amplitude; })},
        {"phase_rad", Column(b, [](const NalvorSubband& x) { return x.phase; })},
        {"amplitude_std", Column(b, [](const NalvorSubband& x) { return x.amplitude_std; })},
        {"phase_std_rad", Column(b, [](const NalvorSubband& x) { return x.phase_std; })},
        {"coherence", Column(b, [](const NalvorSubband& x) { return x.coherence; })},
        {"averages", Column(b, [](const NalvorSubband& x) { return x.averages; })},
        {"weak", Column(b, [](const NalvorSubband& x) { return (x.flags & NALVOR_SUBBAND_WEAK) != 0; })},
        {"amplitude_fit", Column(b, [](const NalvorSubband& x) { return x.amplitude_fit; })},
        {"phase_fit_rad", Column(b, [](const NalvorSubband& x) { return x.phase_fit; })},
        {"amplitude_residual", Column(b, [](const NalvorSubband& x) { return x.amplitude - x.amplitude_fit; })},
        {"phase_residual_rad", Column(b, [](const NalvorSubband& x) { return x.phase - x.phase_fit; })},
        {"amplitude_poly", Poly(s.amplitude_poly)},
        {"phase_poly", Poly(s.phase_poly)},
        {"amplitude_chi2", s.amplitude_chi2},
        {"phase_chi2", s.phase_chi2},
        {"equaliser_error", json()}};
    if (a_R.m_bEqualiser)
        out["equaliser_error"] = {{"amplitude_rms", a_R.m_Equaliser.amplitude_rms},
                                  {"amplitude_max", a_R.m_Equaliser.amplitude_max},
                                  {"phase_rms_rad", a_R.m_Equaliser.phase_rms},
                                  {"phase_max_rad", a_R.m_Equaliser.phase_max}};
    return out;
}

nalvor_rec::CBandpassCorrection BandpassCorrection(const CBandpassResult& a_R) {
    nalvor_rec::CBandpassCorrection c;
    c.m_fTime = a_R.m_Summary.common.time;
    for (const NalvorSubband& s : a_R.m_Bands) {
        c.m_Frequency.push_back(s.frequency);
        c.m_Amplitude.push_back(s.amplitude);
        c.m_Phase.push_back(s.phase);
        c.m_AmplitudeStd.push_back(s.amplitude_std);
        c.m_PhaseStd.push_back(s.phase_std);
        c.m_Coherence.push_back(s.coherence);
        c.m_Averages.push_back(s.averages);
        c.m_Weak.push_back((s.flags & NALVOR_SUBBAND_WEAK) != 0);
    }
    c.m_AmplitudePoly.assign(std::begin(a_R.m_Summary.amplitude_poly), std::end(a_R.m_Summary.amplitude_poly));
    c.m_PhasePoly.assign(std::begin(a_R.m_Summary.phase_poly), std::end(a_R.m_Summary.phase_poly));
    c.m_Model = BandpassModelName(a_R.m_Summary.model);
    return c;
}

namespace {

// A fit's polynomial in f, its coefficients scaled.
std::string PolyText(const double (&a_C)[NALVOR_BANDPASS_FIT_DEGREE + 1], double a_fScale) {
    std::string text;
    for (std::size_t i = 0; i < std::size(a_C); ++i) {
        char term[64];
        std::snprintf(term, sizeof term, "%s%.6g f^%zu", i ? " + " : "", a_C[i] * a_fScale, i);
        text += term;
    }
    return text;
}

} // namespace

void PrintBandpassText(const CBandpassResult& a_R) {
    const NalvorBandpass& s = a_R.m_Summary;
    std::printf("\nchannel %d across the band, %d sub-bands, after its delay of %.9g samples (%d segments of %d):\n",
                a_R.m_nChannel, s.subbands, s.common.time, s.segments, s.segment_length);
    std::printf("%12s %12s %10s %12s %10s %9s %12s %11s\n", "freq (c/s)", "amplitude", "+-", "phase (deg)", "+-",
                "coherence", "amp - fit", "phase - fit");
    for (const NalvorSubband& b : a_R.m_Bands)
        std::printf("%12.6f %12.7f %10.2g %12.5f %10.2g %9.6f %12.3g %11.3g%s\n", b.frequency, b.amplitude,
                    b.amplitude_std, b.phase * kDegPerRad, b.phase_std * kDegPerRad, b.coherence,
                    b.amplitude - b.amplitude_fit, (b.phase - b.phase_fit) * kDegPerRad,
                    (b.flags & NALVOR_SUBBAND_WEAK) != 0 ? "  weak" : "");
    std::printf("fit, f in cycles/sample: amplitude = %s\n", PolyText(s.amplitude_poly, 1).c_str());
    std::printf("                         phase (deg) = %s\n", PolyText(s.phase_poly, kDegPerRad).c_str());
    std::printf("model the equaliser follows: %s (reduced chi-square against the common gain and phase %.3g, of the "
                "fits %.3g and %.3g)\n",
                BandpassModelName(s.model), s.flat_chi2, s.amplitude_chi2, s.phase_chi2);
    if (!a_R.m_bEqualiser)
        return;
    const NalvorEqualiserError& e = a_R.m_Equaliser;
    std::printf("equaliser's own error over the strong sub-bands: amplitude %.2g rms (%.2g max), phase %.2g deg rms "
                "(%.2g max)\n",
                e.amplitude_rms, e.amplitude_max, e.phase_rms * kDegPerRad, e.phase_max * kDegPerRad);
}

} // namespace nalvor_cli
