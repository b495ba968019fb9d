#include "path_estimate.h"

#include "cli_error.h"

#include "nalvor_analysis.h"

#include <cmath>
#include <cstdio>

namespace nalvor_cli {
namespace {

struct CFlagName {
    int m_nBit;
    const char* m_Name;
    const char* m_Warning;
};

const CFlagName kFlags[] = {
    {NALVOR_FLAG_LOW_SNR, "low_snr", "low SNR: the delay may belong to a wrong peak of the cross-correlation"},
    {NALVOR_FLAG_FALLBACK, "fallback",
     "the refinement could not run (too few samples or overlap); the core estimate is given, with stds that leave "
     "out its high-SNR floor"},
    {NALVOR_FLAG_LARGE_DELAY, "large_delay",
     "the delay exceeds an eighth of the samples: the overlap, and with it the accuracy, is reduced"},
    {NALVOR_FLAG_INCONSISTENT, "inconsistent",
     "the blocks combined here disagree beyond their stds (the path changed within the window); the stds are widened "
     "by their scatter"},
    {NALVOR_FLAG_FREQ_OFFSET, "freq_offset",
     "the two paths differ in frequency (beyond 5 times its std): the estimate removed the offset and gives the phase "
     "at the centre of the samples"},
    {NALVOR_FLAG_CHANGE_WITHIN, "change_within",
     "the path changed within these samples (a part of them disagrees with the rest beyond 6 stds): the estimate "
     "mixes two paths"},
    {NALVOR_FLAG_AMBIGUOUS, "ambiguous",
     "the cross-correlation has several near-equal peaks (a signal periodic within the samples): the delay is known "
     "only up to the period, and the peak with the largest overlap (the smallest delay) is taken"},
    {NALVOR_FLAG_NO_SIGNAL, "no_signal",
     "no signal common to the two: the correlation is no higher than noise alone reaches, and the delay is that of "
     "a noise peak"},
};

} // namespace

CPathEstimate PathEstimateOf(const NalvorEstimate& a_E, EMethod a_eMethod) {
    CPathEstimate e;
    e.m_eMethod = a_eMethod;
    e.m_fTime = a_E.time;
    e.m_fPhase = a_E.phase;
    e.m_fGain = a_E.gain;
    e.m_fTimeStd = a_E.time_std;
    e.m_fPhaseStd = a_E.phase_std;
    e.m_fGainStd = a_E.gain_std;
    e.m_fCoherence = a_E.coherence;
    e.m_nFlags = a_E.flags;
    e.m_fFreqOffset = a_E.freq_offset;
    e.m_fFreqOffsetStd = a_E.freq_offset_std;
    e.m_fPeriod = a_E.period;
    return e;
}

namespace {

// The export alone, for pass counts the analysis library has no stds for.
CPathEstimate CoreOnly(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_n, int a_nPasses) {
    CPathEstimate e;
    e.m_eMethod = EMethod::kCore;
    const int status = EstTimePhaseGain(a_pA, a_pB, a_n, a_n, &e.m_fTime, &e.m_fPhase, &e.m_fGain, a_nPasses);
    if (status != 0)
        throw CCliError("EstTimePhaseGain failed (status " + std::to_string(status) + ")");
    return e;
}

} // namespace

EMethod ParseMethod(const std::string& a_Name) {
    if (a_Name == "refined")
        return EMethod::kRefined;
    if (a_Name == "core")
        return EMethod::kCore;
    throw CCliError("--method must be 'refined' or 'core', not '" + a_Name + "'");
}

const char* MethodName(EMethod a_eMethod) { return a_eMethod == EMethod::kRefined ? "refined" : "core"; }

int ChooseMethod(int a_nRequested, int a_nPasses) {
    int chosen = NALVOR_METHOD_DEFAULT;
    if (NalvorChooseMethod(a_nRequested, a_nPasses, &chosen) == 0)
        return chosen;
    if (a_nRequested == NALVOR_METHOD_REFINED && a_nPasses >= 0)
        throw CCliError("the refined estimate falls back on 3 passes of EstTimePhaseGain; --iterations " +
                        std::to_string(a_nPasses) + " needs --method core");
    throw CCliError(std::string("no method for the estimate: ") + NalvorAnalysisLastError());
}

EMethod DefaultMethod(int a_nPasses) {
    return ChooseMethod(NALVOR_METHOD_DEFAULT, a_nPasses) == NALVOR_METHOD_REFINED ? EMethod::kRefined : EMethod::kCore;
}

CPathEstimate EstimatePath(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_n, EMethod a_eMethod, int a_nPasses,
                           const std::string& a_Where) {
    const int requested = a_eMethod == EMethod::kRefined ? NALVOR_METHOD_REFINED : NALVOR_METHOD_CORE;
    if (ChooseMethod(requested, a_nPasses) == NALVOR_METHOD_EXPORT)
        return CoreOnly(a_pA, a_pB, a_n, a_nPasses);
    return PathEstimateOf(EstimateWithStds(a_pA, a_pB, a_n, a_eMethod, a_Where), a_eMethod);
}

NalvorEstimate EstimateWithStds(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_n, EMethod a_eMethod,
                                const std::string& a_Where) {
    NalvorEstimate e{};
    const int status = a_eMethod == EMethod::kRefined ? NalvorEstimateRefined(a_pA, a_pB, a_n, &e)
                                                      : NalvorEstimateCore(a_pA, a_pB, a_n, &e);
    if (status != 0)
        throw CCliError("no estimate on " + a_Where + ": " + NalvorAnalysisLastError());
    return e;
}

nlohmann::json FlagNames(int a_nFlags) {
    nlohmann::json names = nlohmann::json::array();
    for (const CFlagName& f : kFlags)
        if (a_nFlags & f.m_nBit)
            names.push_back(f.m_Name);
    return names;
}

void WarnFlags(const CPathEstimate& a_Estimate, const std::string& a_Where) {
    for (const CFlagName& f : kFlags)
        if (a_Estimate.m_nFlags & f.m_nBit) {
            std::string why = f.m_Warning;
            if (f.m_nBit == NALVOR_FLAG_AMBIGUOUS && a_Estimate.m_fPeriod > 0)
                why += " (period " + FormatPeriod(a_Estimate.m_fPeriod) + " samples)";
            std::fprintf(stderr, "nalvor: warning: %s: %s\n", a_Where.c_str(), why.c_str());
        }
}

std::string FormatNumber(double a_f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", a_f);
    return text;
}

std::string FormatPeriod(double a_f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", a_f);
    return text;
}

void AddFreqOffset(nlohmann::json& a_Out, double a_fCycles, double a_fStd, std::optional<double> a_fRate) {
    const bool bMeasured = std::isfinite(a_fStd);
    auto value = [&](double a_f) { return bMeasured ? nlohmann::json(a_f) : nlohmann::json(); };
    a_Out["freq_offset"] = value(a_fCycles);
    a_Out["freq_offset_std"] = value(a_fStd);
    a_Out["freq_offset_hz"] = a_fRate ? value(a_fCycles * *a_fRate) : nlohmann::json();
    a_Out["freq_offset_std_hz"] = a_fRate ? value(a_fStd * *a_fRate) : nlohmann::json();
}

nlohmann::json StdJson(const std::optional<double>& a_fStd) { return a_fStd ? nlohmann::json(*a_fStd) : nullptr; }

} // namespace nalvor_cli
