#include "two_part.h"

#include "cli_error.h"
#include "options.h"
#include "report.h"

#include "nalvor_analysis.h"
#include "nalvor_pi.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace nalvor_cli {
namespace {

using nalvor_rec::CCalibration;
using nlohmann::json;

const CLimit kPartLimit{NALVOR_MAX_ESTIMATE_LENGTH, "each part of Calibrate and Measure (NALVOR_MAX_ESTIMATE_LENGTH)"};

void CheckPart(const nalvor_rec::CRecordingReader& a_Rec, int a_nRef, int a_nGap) {
    const std::uint64_t n = a_Rec.Samples();
    const auto start = static_cast<std::uint64_t>(static_cast<long long>(a_nRef) + a_nGap);
    if (start >= n)
        throw CCliError("reference part (" + std::to_string(a_nRef) + ") and gap (" + std::to_string(a_nGap) +
                        ") leave no measurement samples in '" + a_Rec.Name() + "' (" + std::to_string(n) + " samples)");
    RequireWithin(static_cast<std::uint64_t>(a_nRef), kPartLimit, "the reference part of '" + a_Rec.Name() + "'");
    RequireWithin(n - start, kPartLimit, "the measurement part of '" + a_Rec.Name() + "'");
}

CLayout Layout(const CTwoPartArgs& a_Args, const CCalibration* a_pCal, const nalvor_rec::CRecordingReader& a_A,
               const nalvor_rec::CRecordingReader& a_B) {
    std::optional<int> ref = a_Args.m_nRefLength, ref2 = a_Args.m_nRefLength2, gap = a_Args.m_nGap;
    if (a_pCal) {
        ref = ref ? ref : a_pCal->m_nRefLength;
        ref2 = ref2 ? ref2 : (a_Args.m_nRefLength ? *a_Args.m_nRefLength : a_pCal->m_nRefLength2);
        gap = gap ? gap : a_pCal->m_nGap;
    }
    if (!ref || !gap)
        throw CUsageError("--ref-length and --gap are required (or a --calibration file that holds them)");
    const CLayout layout{*ref, ref2.value_or(*ref), *gap};
    if (layout.m_nRef1 < 1 || layout.m_nRef2 < 1)
        throw CCliError("--ref-length and --ref-length2 must be at least 1");
    if (layout.m_nGap < 0)
        throw CCliError("--gap must not be negative");
    CheckPart(a_A, layout.m_nRef1, layout.m_nGap);
    CheckPart(a_B, layout.m_nRef2, layout.m_nGap);
    return layout;
}

// Both parts of both captures must hold a signal, or the estimates are NaN.
void RequireSignals(const CRecording& a_A, const CRecording& a_B, const CLayout& a_L) {
    const std::size_t measA = a_A.m_Samples.size() - static_cast<std::size_t>(a_L.m_nRef1 + a_L.m_nGap);
    const std::size_t measB = a_B.m_Samples.size() - static_cast<std::size_t>(a_L.m_nRef2 + a_L.m_nGap);
    const std::size_t meas = std::min(measA, measB);
    RequireSignal(a_A, 0, static_cast<std::size_t>(a_L.m_nRef1), "the reference part");
    RequireSignal(a_B, 0, static_cast<std::size_t>(a_L.m_nRef2), "the reference part");
    RequireSignal(a_A, static_cast<std::size_t>(a_L.m_nRef1 + a_L.m_nGap), meas, "the measurement part");
    RequireSignal(a_B, static_cast<std::size_t>(a_L.m_nRef2 + a_L.m_nGap), meas, "the measurement part");
}

// The samples each estimate of a two-part capture reads, as Calibrate and
// Measure read them: as many of each capture as the shorter part holds.
struct CPart {
    const Ipp64fc *m_pA, *m_pB;
    int m_n;
};

CPart ReferencePart(const CPair& a_P) {
    return {a_P.m_A.m_Samples.data(), a_P.m_B.m_Samples.data(), std::min(a_P.m_Layout.m_nRef1, a_P.m_Layout.m_nRef2)};
}

CPart MeasurementPart(const CPair& a_P) {
    const CLayout& l = a_P.m_Layout;
    const int startA = l.m_nRef1 + l.m_nGap, startB = l.m_nRef2 + l.m_nGap;
    return {a_P.m_A.m_Samples.data() + startA, a_P.m_B.m_Samples.data() + startB,
            std::min(Samples(a_P.m_A) - startA, Samples(a_P.m_B) - startB)};
}

CPathEstimate EstimatePart(const CPart& a_Part, EMethod a_eMethod, const char* a_Where) {
    CPathEstimate e = EstimatePath(a_Part.m_pA, a_Part.m_pB, a_Part.m_n, a_eMethod, kAnalysisPasses, a_Where);
    WarnFlags(e, a_Where);
    return e;
}

// The fields of an estimate that NalvorCombineTwoPart reads.
NalvorEstimate AnalysisEstimateOf(const CPathEstimate& a_E) {
    NalvorEstimate e{};
    e.time = a_E.m_fTime;
    e.phase = a_E.m_fPhase;
    e.gain = a_E.m_fGain;
    e.time_std = a_E.m_fTimeStd.value();
    e.phase_std = a_E.m_fPhaseStd.value();
    e.gain_std = a_E.m_fGainStd.value();
    return e;
}

// The reference estimate, corrected as Measure corrects it, and the change
// from it to the measurement part, with their stds (NalvorCombineTwoPart).
CTwoPartResult Combine(const CPathEstimate& a_Ref, const CPathEstimate& a_Meas, const CCorrections& a_C) {
    const NalvorEstimate ref = AnalysisEstimateOf(a_Ref), meas = AnalysisEstimateOf(a_Meas);
    NalvorTwoPart t{};
    if (NalvorCombineTwoPart(&ref, &meas, a_C.m_fTime, a_C.m_fPhase, a_C.m_fGain, &t) != 0)
        throw CCliError(std::string("the two parts' estimates: ") + NalvorAnalysisLastError());
    CTwoPartResult r;
    r.m_eMethod = a_Ref.m_eMethod;
    r.m_fRefTime = t.ref_time;
    r.m_fRefPhase = t.ref_phase;
    r.m_fRefGain = t.ref_gain;
    r.m_fTimeDiff = t.time_diff;
    r.m_fPhaseDiff = t.phase_diff;
    r.m_fGainRatio = t.gain_ratio;
    r.m_Ref = CSpread{t.ref_time_std, t.ref_phase_std, t.ref_gain_std, {}};
    r.m_fTimeDiffStd = t.time_diff_std;
    r.m_fPhaseDiffStd = t.phase_diff_std;
    r.m_fGainRatioStd = t.gain_ratio_std;
    r.m_nRefFlags = a_Ref.m_nFlags;
    r.m_nMeasFlags = a_Meas.m_nFlags;
    return r;
}

} // namespace

int Samples(const CRecording& a_Rec) { return static_cast<int>(a_Rec.m_Samples.size()); }

CPair LoadPair(const CTwoPartArgs& a_Args, const CCalibration* a_pCal) {
    const CReader a = OpenRecording(a_Args.m_A, a_Args.m_Read);
    const CReader b = OpenRecording(a_Args.m_B, a_Args.m_Read);
    const CLayout layout = Layout(a_Args, a_pCal, *a, *b);
    CPair pair{LoadWindow(*a, a_Args.m_Read, kNoLimit, true), LoadWindow(*b, a_Args.m_Read, kNoLimit, true), layout};
    RequireSignals(pair.m_A, pair.m_B, layout);
    return pair;
}

void RequireSuccess(int a_nStatus, const char* a_Call) {
    if (a_nStatus != 0)
        throw CCliError(std::string(a_Call) + " failed (status " + std::to_string(a_nStatus) + ")");
}

// Both estimates of a two-part capture with the method asked for. With the
// core method the values are taken from the export itself (a_Export), which
// NalvorEstimateCore matches bit for bit; the analysis adds the stds.
CTwoPartResult EstimateTwoPart(const CPair& a_Pair, EMethod a_eMethod, const CCorrections& a_C,
                               const std::function<void(CTwoPartResult&)>& a_Export) {
    const CPathEstimate ref = EstimatePart(ReferencePart(a_Pair), a_eMethod, "the reference part");
    const CPathEstimate meas = EstimatePart(MeasurementPart(a_Pair), a_eMethod, "the measurement part");
    CTwoPartResult r = Combine(ref, meas, a_C);
    if (a_eMethod == EMethod::kCore)
        a_Export(r);
    return r;
}

json DescribeTwoPart(const char* a_Command, const CTwoPartResult& a_R, const CLayout& a_L,
                     std::optional<double> a_fRate) {
    json diff = {{"time_samples", a_R.m_fTimeDiff}, {"time_seconds", nullptr},
                 {"phase_rad", a_R.m_fPhaseDiff},   {"phase_deg", a_R.m_fPhaseDiff * 180.0 / NALVOR_PI},
                 {"gain_ratio", a_R.m_fGainRatio},  {"gain_ratio_db", 20.0 * std::log10(a_R.m_fGainRatio)}};
    if (a_fRate)
        diff["time_seconds"] = a_R.m_fTimeDiff / *a_fRate;
    return {{"command", a_Command},
            {"ref_length", a_L.m_nRef1},
            {"ref_length2", a_L.m_nRef2},
            {"gap", a_L.m_nGap},
            {"sample_rate", a_fRate ? json(*a_fRate) : json()},
            {"reference", DescribeTpg(a_R.m_fRefTime, a_R.m_fRefPhase, a_R.m_fRefGain, a_fRate)},
            {"difference", diff},
            {"method", MethodName(a_R.m_eMethod)},
            {"ref_delay_std_samples", StdJson(a_R.m_Ref.m_fTime)},
            {"ref_phase_std_rad", StdJson(a_R.m_Ref.m_fPhase)},
            {"ref_gain_std", StdJson(a_R.m_Ref.m_fGain)},
            {"delay_diff_std_samples", a_R.m_fTimeDiffStd},
            {"phase_diff_std_rad", a_R.m_fPhaseDiffStd},
            {"gain_ratio_std", a_R.m_fGainRatioStd},
            {"ref_flags", FlagNames(a_R.m_nRefFlags)},
            {"meas_flags", FlagNames(a_R.m_nMeasFlags)}};
}

void PrintTwoPart(const CTwoPartResult& a_R, std::optional<double> a_fRate) {
    CSpread ref = a_R.m_Ref;
    ref.m_fSampleRate = a_fRate;
    PrintTpg(std::string("reference part (") + MethodName(a_R.m_eMethod) + " estimate)",
             CTpgValues{a_R.m_fRefTime, a_R.m_fRefPhase, a_R.m_fRefGain}, ref);
    std::printf("change to the measurement part\n  time   %.9g%s samples", a_R.m_fTimeDiff,
                PlusMinus(a_R.m_fTimeDiffStd).c_str());
    if (a_fRate)
        std::printf("  (%.9g%s s)", a_R.m_fTimeDiff / *a_fRate, PlusMinus(a_R.m_fTimeDiffStd, 1.0 / *a_fRate).c_str());
    std::printf("\n  phase  %.9g%s rad  (%.6f%s deg)\n", a_R.m_fPhaseDiff, PlusMinus(a_R.m_fPhaseDiffStd).c_str(),
                a_R.m_fPhaseDiff * 180.0 / NALVOR_PI, PlusMinus(a_R.m_fPhaseDiffStd, 180.0 / NALVOR_PI).c_str());
    std::printf("  gain   x %.9g%s\n", a_R.m_fGainRatio, PlusMinus(a_R.m_fGainRatioStd).c_str());
}

void AddTwoPart(CLI::App* a_pCmd, CTwoPartArgs& a_Args) {
    a_pCmd->add_option("A", a_Args.m_A, "first capture (the reference path)")->required();
    a_pCmd->add_option("B", a_Args.m_B, "second capture, measured against A")->required();
    a_pCmd->add_option("--ref-length", a_Args.m_nRefLength, "samples in the reference part of A (and of B)");
    a_pCmd->add_option("--ref-length2", a_Args.m_nRefLength2, "samples in the reference part of B, if different");
    a_pCmd->add_option("--gap", a_Args.m_nGap, "samples skipped between reference and measurement part");
    AddMethod(a_pCmd, a_Args.m_Method,
              "refined (default; measure: the calibration file's) or core (the exports' own Calibrate and Measure)");
    AddRawFormat(a_pCmd, a_Args.m_Read, kFormatHelp);
    AddGapsAndVerify(a_pCmd, a_Args.m_Read);
    AddJson(a_pCmd, a_Args.m_bJson);
}

} // namespace nalvor_cli
