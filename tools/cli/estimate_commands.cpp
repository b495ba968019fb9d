// estimate, calibrate and measure: the library's estimators on recordings.
#include "nalvor_recording.hpp"
#include "cli_error.h"
#include "commands.h"
#include "path_estimate.h"
#include "report.h"
#include "window_blocks.h"

#include "nalvor.h"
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
// The whole files of calibrate and measure: their parts are checked instead.
const CLimit kNoLimit{UINT64_MAX, "the tool"};

// The sample rate of a pair: whichever recording knows it; both must agree.
std::optional<double> PairRate(const std::string& a_NameA, std::optional<double> a_fRateA, const std::string& a_NameB,
                               std::optional<double> a_fRateB) {
    if (a_fRateA && a_fRateB && *a_fRateA != *a_fRateB)
        throw CCliError("sample rates differ: '" + a_NameA + "' " + std::to_string(*a_fRateA) + " Hz, '" + a_NameB +
                        "' " + std::to_string(*a_fRateB) + " Hz");
    return a_fRateA ? a_fRateA : a_fRateB;
}

std::optional<double> PairRate(const CRecording& a_A, const CRecording& a_B) {
    return PairRate(a_A.m_Name, a_A.m_fSampleRate, a_B.m_Name, a_B.m_fSampleRate);
}

int Samples(const CRecording& a_Rec) { return static_cast<int>(a_Rec.m_Samples.size()); }

// The layout of two-part captures, checked against both recordings (before
// their samples are read) so that the library is never handed an empty part
// or one longer than it takes.
struct CLayout {
    int m_nRef1, m_nRef2, m_nGap;
};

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
        throw CCliError("--ref-length and --gap are required (or a --calibration file that holds them)");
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

// Opens both captures of calibrate or measure, checks the layout, loads them.
struct CPair {
    CRecording m_A, m_B;
    CLayout m_Layout;
};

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

// What Measure adds to the reference estimate before the change is formed;
// Calibrate's are 0, 0 and 1, which change nothing.
struct CCorrections {
    double m_fTime = 0, m_fPhase = 0, m_fGain = 1;
};

struct CTwoPartResult {
    EMethod m_eMethod = EMethod::kRefined;
    double m_fTimeDiff = 0, m_fPhaseDiff = 0, m_fGainRatio = 0, m_fRefTime = 0, m_fRefPhase = 0, m_fRefGain = 0;
    CSpread m_Ref;                                                       // of the (corrected) reference estimate
    double m_fTimeDiffStd = 0, m_fPhaseDiffStd = 0, m_fGainRatioStd = 0; // of the change
    int m_nRefFlags = 0, m_nMeasFlags = 0;
};

double RootSumSquare(double a_f1, double a_f2) { return std::sqrt(a_f1 * a_f1 + a_f2 * a_f2); }

// The reference estimate, corrected as Measure corrects it, and the change
// from it to the measurement part, in the exports' order of operations. The
// two estimates come from different samples, so their errors are
// independent: the change's stds add in quadrature, and the gain ratio's
// relative std is that of the two gains (first order).
CTwoPartResult Combine(const CPathEstimate& a_Ref, const CPathEstimate& a_Meas, const CCorrections& a_C) {
    CTwoPartResult r;
    r.m_eMethod = a_Ref.m_eMethod;
    r.m_fRefTime = a_Ref.m_fTime + a_C.m_fTime;
    r.m_fRefPhase = a_Ref.m_fPhase + a_C.m_fPhase;
    r.m_fRefGain = a_Ref.m_fGain * a_C.m_fGain;
    r.m_fTimeDiff = a_Meas.m_fTime - r.m_fRefTime;
    r.m_fPhaseDiff = a_Meas.m_fPhase - r.m_fRefPhase;
    r.m_fGainRatio = a_Meas.m_fGain / r.m_fRefGain;
    r.m_Ref = CSpread{a_Ref.m_fTimeStd, a_Ref.m_fPhaseStd, a_Ref.m_fGainStd.value() * std::fabs(a_C.m_fGain), {}};
    r.m_fTimeDiffStd = RootSumSquare(a_Ref.m_fTimeStd.value(), a_Meas.m_fTimeStd.value());
    r.m_fPhaseDiffStd = RootSumSquare(a_Ref.m_fPhaseStd.value(), a_Meas.m_fPhaseStd.value());
    r.m_fGainRatioStd = std::fabs(r.m_fGainRatio) * RootSumSquare(a_Ref.m_fGainStd.value() / a_Ref.m_fGain,
                                                                  a_Meas.m_fGainStd.value() / a_Meas.m_fGain);
    r.m_nRefFlags = a_Ref.m_nFlags;
    r.m_nMeasFlags = a_Meas.m_nFlags;
    return r;
}

// Both estimates of a two-part capture with the method asked for. With the
// core method the values are taken from the export itself (a_Export), which
// NalvorEstimateCore matches bit for bit; the analysis adds the stds.
template <typename FExport>
CTwoPartResult EstimateTwoPart(const CPair& a_Pair, EMethod a_eMethod, const CCorrections& a_C, FExport a_Export) {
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

void PrintTwoPart(const json& a_Result, const CTwoPartResult& a_R, std::optional<double> a_fRate) {
    CSpread ref = a_R.m_Ref;
    ref.m_fSampleRate = a_fRate;
    PrintTpg(std::string("reference part (") + MethodName(a_R.m_eMethod) + " estimate)", a_Result["reference"], ref);
    const json& d = a_Result["difference"];
    std::printf("change to the measurement part\n  time   %.9g%s samples", d["time_samples"].get<double>(),
                PlusMinus(a_R.m_fTimeDiffStd).c_str());
    if (d["time_seconds"].is_number())
        std::printf("  (%.9g%s s)", d["time_seconds"].get<double>(),
                    PlusMinus(a_R.m_fTimeDiffStd, 1.0 / a_fRate.value_or(1.0)).c_str());
    std::printf("\n  phase  %.9g%s rad  (%.6f%s deg)\n", d["phase_rad"].get<double>(),
                PlusMinus(a_R.m_fPhaseDiffStd).c_str(), d["phase_deg"].get<double>(),
                PlusMinus(a_R.m_fPhaseDiffStd, 180.0 / NALVOR_PI).c_str());
    std::printf("  gain   x %.9g%s\n", d["gain_ratio"].get<double>(), PlusMinus(a_R.m_fGainRatioStd).c_str());
}

// The estimate measure runs: as asked, else as the calibration was made,
// else refined. Mixing them leaves the difference of their biases in the
// change, which the user is told.
EMethod MeasureMethod(const CTwoPartArgs& a_Args, const CCalibration* a_pCal) {
    const std::string recorded = a_pCal ? a_pCal->m_Method : "";
    if (a_Args.m_Method.empty())
        return recorded.empty() ? EMethod::kRefined : ParseMethod(recorded);
    if (!recorded.empty() && recorded != a_Args.m_Method)
        std::fprintf(stderr,
                     "nalvor: warning: the calibration was made with the %s estimate, this measurement "
                     "uses the %s estimate\n",
                     recorded.c_str(), a_Args.m_Method.c_str());
    return ParseMethod(a_Args.m_Method);
}

// What calibrate --save writes: the result, its layout, the method and the stds.
CCalibration CalibrationOf(const CTwoPartResult& a_R, const CLayout& a_L, std::optional<double> a_fRate) {
    CCalibration cal;
    cal.m_fTimeDiff = a_R.m_fTimeDiff;
    cal.m_fPhaseDiff = a_R.m_fPhaseDiff;
    cal.m_fGainRatio = a_R.m_fGainRatio;
    cal.m_fRefTime = a_R.m_fRefTime;
    cal.m_fRefPhase = a_R.m_fRefPhase;
    cal.m_fRefGain = a_R.m_fRefGain;
    cal.m_nRefLength = a_L.m_nRef1;
    cal.m_nRefLength2 = a_L.m_nRef2;
    cal.m_nGap = a_L.m_nGap;
    cal.m_fSampleRate = a_fRate;
    cal.m_Method = MethodName(a_R.m_eMethod);
    cal.m_fRefTimeStd = a_R.m_Ref.m_fTime;
    cal.m_fRefPhaseStd = a_R.m_Ref.m_fPhase;
    cal.m_fRefGainStd = a_R.m_Ref.m_fGain;
    cal.m_fTimeDiffStd = a_R.m_fTimeDiffStd;
    cal.m_fPhaseDiffStd = a_R.m_fPhaseDiffStd;
    cal.m_fGainRatioStd = a_R.m_fGainRatioStd;
    return cal;
}

// The corrections given as flags (a calibration file's are checked as it is
// read), refused as compensate refuses its --time, --phase and --gain.
void CheckCorrections(const CTwoPartArgs& a_Args) {
    const auto given = [](const char* a_Flag, double a_f) { return std::string(a_Flag) + " " + FormatNumber(a_f); };
    if (a_Args.m_fTimeCorr && !(std::fabs(*a_Args.m_fTimeCorr) <= 1e9))
        throw CCliError(given("--time-corr", *a_Args.m_fTimeCorr) +
                        ": the time correction must be a finite number of samples at most 1e9 in magnitude");
    if (a_Args.m_fPhaseCorr && !std::isfinite(*a_Args.m_fPhaseCorr))
        throw CCliError(given("--phase-corr", *a_Args.m_fPhaseCorr) +
                        ": the phase correction must be a finite number of radians");
    if (a_Args.m_fGainCorr && !(*a_Args.m_fGainCorr > 0 && std::isfinite(*a_Args.m_fGainCorr)))
        throw CCliError(given("--gain-corr", *a_Args.m_fGainCorr) +
                        ": the gain correction must be a positive finite factor (Measure divides by it)");
}

EMethod EstimateMethod(const CEstimateArgs& a_Args) {
    if (!a_Args.m_Method.empty())
        return ParseMethod(a_Args.m_Method);
    return DefaultMethod(a_Args.m_nIterations);
}

json DescribeEstimate(const CPathEstimate& a_E, const CEstimateArgs& a_Args, std::uint64_t a_nUsed,
                      std::optional<double> a_fRate) {
    json result = DescribeTpg(a_E.m_fTime, a_E.m_fPhase, a_E.m_fGain, a_fRate);
    result["command"] = "estimate";
    result["samples"] = a_nUsed;
    result["offset"] = a_Args.m_Read.m_nOffset;
    result["iterations"] = a_Args.m_nIterations;
    result["sample_rate"] = a_fRate ? json(*a_fRate) : json();
    result["method"] = MethodName(a_E.m_eMethod);
    result["delay_std_samples"] = StdJson(a_E.m_fTimeStd);
    result["phase_std_rad"] = StdJson(a_E.m_fPhaseStd);
    result["gain_std"] = StdJson(a_E.m_fGainStd);
    result["coherence"] = StdJson(a_E.m_fCoherence);
    result["flags"] = FlagNames(a_E.m_nFlags);
    AddFreqOffset(result, a_E.m_fFreqOffset.value_or(0.0), a_E.m_fFreqOffsetStd.value_or(NAN), a_fRate);
    result["period_samples"] = a_E.m_fPeriod > 0 ? json(a_E.m_fPeriod) : json();
    return result;
}

void PrintEstimate(const json& a_Result, const CPathEstimate& a_E, const CEstimateArgs& a_Args, std::uint64_t a_nUsed,
                   std::optional<double> a_fRate) {
    PrintTpg("B relative to A over " + std::to_string(a_nUsed) + " samples from " +
                 std::to_string(a_Args.m_Read.m_nOffset) + " (" + MethodName(a_E.m_eMethod) + " estimate)",
             a_Result, CSpread{a_E.m_fTimeStd, a_E.m_fPhaseStd, a_E.m_fGainStd, a_fRate});
    if (a_E.m_fCoherence)
        std::printf("  coherence  %.9f\n", *a_E.m_fCoherence);
    if (a_Result["freq_offset"].is_number()) {
        std::printf("  freq offset %.6g +- %.3g cycles/sample", a_Result["freq_offset"].get<double>(),
                    a_Result["freq_offset_std"].get<double>());
        if (a_Result["freq_offset_hz"].is_number())
            std::printf(" (%.6g +- %.3g Hz)", a_Result["freq_offset_hz"].get<double>(),
                        a_Result["freq_offset_std_hz"].get<double>());
        std::printf("\n");
    } else
        std::printf("  no stds: the analysis library gives them for 3 passes only\n");
}

// A window longer than one call takes, in blocks (window_blocks.h).
int RunLongEstimate(const CEstimateArgs& a_Args, EMethod a_eMethod, EProgress a_eProgress,
                    const nalvor_rec::CRecordingReader& a_A, const nalvor_rec::CRecordingReader& a_B,
                    std::uint64_t a_nCount) {
    if (a_Args.m_nIterations != kAnalysisPasses)
        throw CCliError("a window of " + std::to_string(a_nCount) + " samples is estimated in blocks of at most " +
                        std::to_string(EstimateBlockLimit()) +
                        " combined by their stds, which the estimates have for 3 passes only; drop --iterations or "
                        "pick a shorter --count");
    const std::optional<double> rate = PairRate(a_A.Name(), a_A.SampleRate(), a_B.Name(), a_B.SampleRate());
    CProgress progress(a_eProgress, "estimate", a_nCount);
    const CPathEstimate est = EstimateInBlocks(a_A, a_B, a_Args.m_Read.m_nOffset, a_nCount, a_eMethod, progress);
    VerifyRecording(a_A);
    VerifyRecording(a_B);
    WarnFlags(est, "the window");
    json result = DescribeEstimate(est, a_Args, a_nCount, rate);
    result["blocks"] = EstimateBlocks(a_nCount);
    if (a_Args.m_bJson)
        PrintJson(result);
    else
        PrintEstimate(result, est, a_Args, a_nCount, rate);
    return 0;
}

} // namespace

int RunEstimate(const CEstimateArgs& a_Args) {
    if (a_Args.m_nIterations < 0)
        throw CCliError("--iterations must not be negative");
    const EMethod method = EstimateMethod(a_Args);
    const EProgress progress = ProgressMode(a_Args.m_bProgress, a_Args.m_bQuiet);
    const CReader readerA = OpenRecording(a_Args.m_A, a_Args.m_Read);
    const CReader readerB = OpenRecording(a_Args.m_B, a_Args.m_Read);
    // EstTimePhaseGain reads as many samples of each as the shorter holds.
    const std::uint64_t common = std::min(CheckWindow(*readerA, a_Args.m_Read, false).m_nCount,
                                          CheckWindow(*readerB, a_Args.m_Read, false).m_nCount);
    if (EstimateBlocks(common) > 1)
        return RunLongEstimate(a_Args, method, progress, *readerA, *readerB, common);
    const CRecording a = LoadWindow(*readerA, a_Args.m_Read, kNoLimit, false);
    const CRecording b = LoadWindow(*readerB, a_Args.m_Read, kNoLimit, false);
    const std::optional<double> rate = PairRate(a, b);
    RequireSignal(a, 0, common, "the window");
    RequireSignal(b, 0, common, "the window");
    const int used = static_cast<int>(common);
    const CPathEstimate est =
        EstimatePath(a.m_Samples.data(), b.m_Samples.data(), used, method, a_Args.m_nIterations, "the window");
    WarnFlags(est, "the window");
    json result = DescribeEstimate(est, a_Args, static_cast<std::uint64_t>(used), rate);
    result["blocks"] = 1;
    if (a_Args.m_bJson)
        PrintJson(result);
    else
        PrintEstimate(result, est, a_Args, static_cast<std::uint64_t>(used), rate);
    return 0;
}

int RunCalibrate(const CTwoPartArgs& a_Args) {
    const EMethod method = a_Args.m_Method.empty() ? EMethod::kRefined : ParseMethod(a_Args.m_Method);
    const CPair pair = LoadPair(a_Args, nullptr);
    const CRecording &a = pair.m_A, &b = pair.m_B;
    const std::optional<double> rate = PairRate(a, b);
    const CLayout& l = pair.m_Layout;
    if (!a_Args.m_Save.empty())
        RequireNotInput(a_Args.m_Save, {&a, &b});
    const CTwoPartResult r = EstimateTwoPart(pair, method, CCorrections{}, [&](CTwoPartResult& a_R) {
        RequireSuccess(Calibrate(a.m_Samples.data(), b.m_Samples.data(), Samples(a), Samples(b), l.m_nRef1, l.m_nRef2,
                                 l.m_nGap, &a_R.m_fTimeDiff, &a_R.m_fPhaseDiff, &a_R.m_fGainRatio, &a_R.m_fRefTime,
                                 &a_R.m_fRefPhase, &a_R.m_fRefGain),
                       "Calibrate");
    });
    if (!a_Args.m_Save.empty()) {
        // A noise peak's delay, saved, would be applied later as if measured.
        for (const auto& [flags, part] :
             {std::pair{r.m_nRefFlags, "reference"}, std::pair{r.m_nMeasFlags, "measurement"}})
            if (flags & NALVOR_FLAG_NO_SIGNAL)
                throw CCliError(std::string("the ") + part +
                                " parts show no signal common to the two captures (flag no_signal); '" + a_Args.m_Save +
                                "' was not written");
        for (double v : {r.m_fTimeDiff, r.m_fPhaseDiff, r.m_fGainRatio, r.m_fRefTime, r.m_fRefPhase, r.m_fRefGain})
            if (!std::isfinite(v))
                throw CCliError("the calibration gave values that are not finite; '" + a_Args.m_Save +
                                "' was not written");
        nalvor_rec::SaveCalibration(a_Args.m_Save, CalibrationOf(r, l, rate));
    }
    const json result = DescribeTwoPart("calibrate", r, l, rate);
    a_Args.m_bJson ? PrintJson(result) : PrintTwoPart(result, r, rate);
    return 0;
}

int RunMeasure(const CTwoPartArgs& a_Args) {
    std::optional<CCalibration> cal;
    if (!a_Args.m_Calibration.empty())
        cal = nalvor_rec::LoadCalibration(a_Args.m_Calibration);
    const EMethod method = MeasureMethod(a_Args, cal ? &*cal : nullptr);
    const CPair pair = LoadPair(a_Args, cal ? &*cal : nullptr);
    const CRecording &a = pair.m_A, &b = pair.m_B;
    const std::optional<double> rate = PairRate(a, b);
    const CLayout& l = pair.m_Layout;
    CheckCorrections(a_Args);
    const CCorrections corr{a_Args.m_fTimeCorr.value_or(cal ? cal->m_fTimeDiff : 0.0),
                            a_Args.m_fPhaseCorr.value_or(cal ? cal->m_fPhaseDiff : 0.0),
                            a_Args.m_fGainCorr.value_or(cal ? cal->m_fGainRatio : 1.0)};
    const CTwoPartResult r = EstimateTwoPart(pair, method, corr, [&](CTwoPartResult& a_R) {
        RequireSuccess(Measure(a.m_Samples.data(), b.m_Samples.data(), Samples(a), Samples(b), l.m_nRef1, l.m_nRef2,
                               l.m_nGap, corr.m_fTime, corr.m_fPhase, corr.m_fGain, &a_R.m_fTimeDiff, &a_R.m_fPhaseDiff,
                               &a_R.m_fGainRatio, &a_R.m_fRefTime, &a_R.m_fRefPhase, &a_R.m_fRefGain),
                       "Measure");
    });
    json result = DescribeTwoPart("measure", r, l, rate);
    result["corrections"] = {{"time", corr.m_fTime}, {"phase", corr.m_fPhase}, {"gain", corr.m_fGain}};
    if (a_Args.m_bJson) {
        PrintJson(result);
    } else {
        std::printf("corrections: time %.9g samples, phase %.9g rad, gain x %.9g\n", corr.m_fTime, corr.m_fPhase,
                    corr.m_fGain);
        PrintTwoPart(result, r, rate);
    }
    return 0;
}

} // namespace nalvor_cli
