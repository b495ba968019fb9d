// estimate, calibrate and measure: the library's estimators on recordings.
#include "calibration_file.h"
#include "cli_error.h"
#include "input_file.h"
#include "commands.h"
#include "report.h"

#include "nalvor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace nalvor_cli {
namespace {

using nalvor_rec::CCalibration;
using nlohmann::json;

const CLimit kEstimateLimit{NALVOR_MAX_ESTIMATE_LENGTH, "EstTimePhaseGain (NALVOR_MAX_ESTIMATE_LENGTH)"};
const CLimit kPartLimit{NALVOR_MAX_ESTIMATE_LENGTH, "each part of Calibrate and Measure (NALVOR_MAX_ESTIMATE_LENGTH)"};
// The whole files of calibrate and measure: their parts are checked instead.
const CLimit kNoLimit{UINT64_MAX, "the tool"};

// The sample rate of a pair: whichever recording knows it; both must agree.
std::optional<double> PairRate(const CRecording& a_A, const CRecording& a_B) {
    if (a_A.m_fSampleRate && a_B.m_fSampleRate && *a_A.m_fSampleRate != *a_B.m_fSampleRate)
        throw CCliError("sample rates differ: '" + a_A.m_Name + "' " + std::to_string(*a_A.m_fSampleRate) + " Hz, '" +
                        a_B.m_Name + "' " + std::to_string(*a_B.m_fSampleRate) + " Hz");
    return a_A.m_fSampleRate ? a_A.m_fSampleRate : a_B.m_fSampleRate;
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

struct CTwoPartResult {
    double m_fTimeDiff = 0, m_fPhaseDiff = 0, m_fGainRatio = 0, m_fRefTime = 0, m_fRefPhase = 0, m_fRefGain = 0;
};

json DescribeTwoPart(const char* a_Command, const CTwoPartResult& a_R, const CLayout& a_L,
                     std::optional<double> a_fRate) {
    json diff = {{"time_samples", a_R.m_fTimeDiff}, {"time_seconds", nullptr},
                 {"phase_rad", a_R.m_fPhaseDiff},   {"phase_deg", a_R.m_fPhaseDiff * 180.0 / 3.141592653589793},
                 {"gain_ratio", a_R.m_fGainRatio},  {"gain_ratio_db", 20.0 * std::log10(a_R.m_fGainRatio)}};
    if (a_fRate)
        diff["time_seconds"] = a_R.m_fTimeDiff / *a_fRate;
    return {{"command", a_Command},
            {"ref_length", a_L.m_nRef1},
            {"ref_length2", a_L.m_nRef2},
            {"gap", a_L.m_nGap},
            {"sample_rate", a_fRate ? json(*a_fRate) : json()},
            {"reference", DescribeTpg(a_R.m_fRefTime, a_R.m_fRefPhase, a_R.m_fRefGain, a_fRate)},
            {"difference", diff}};
}

void PrintTwoPart(const json& a_Result) {
    PrintTpg("reference part", a_Result["reference"]);
    const json& d = a_Result["difference"];
    std::printf("change to the measurement part\n  time   %.9g samples", d["time_samples"].get<double>());
    if (d["time_seconds"].is_number())
        std::printf("  (%.9g s)", d["time_seconds"].get<double>());
    std::printf("\n  phase  %.9g rad  (%.6f deg)\n", d["phase_rad"].get<double>(), d["phase_deg"].get<double>());
    std::printf("  gain   x %.9g\n", d["gain_ratio"].get<double>());
}

} // namespace

int RunEstimate(const CEstimateArgs& a_Args) {
    if (a_Args.m_nIterations < 0)
        throw CCliError("--iterations must not be negative");
    const CReader readerA = OpenRecording(a_Args.m_A, a_Args.m_Read);
    const CReader readerB = OpenRecording(a_Args.m_B, a_Args.m_Read);
    const CRecording a = LoadWindow(*readerA, a_Args.m_Read, kEstimateLimit, false);
    const CRecording b = LoadWindow(*readerB, a_Args.m_Read, kEstimateLimit, false);
    const std::optional<double> rate = PairRate(a, b);
    const auto common = std::min(a.m_Samples.size(), b.m_Samples.size());
    RequireSignal(a, 0, common, "the window");
    RequireSignal(b, 0, common, "the window");
    double time = 0, phase = 0, gain = 0;
    RequireSuccess(EstTimePhaseGain(a.m_Samples.data(), b.m_Samples.data(), Samples(a), Samples(b), &time, &phase,
                                    &gain, a_Args.m_nIterations),
                   "EstTimePhaseGain");
    const int used = std::min(Samples(a), Samples(b));
    json result = DescribeTpg(time, phase, gain, rate);
    result["command"] = "estimate";
    result["samples"] = used;
    result["offset"] = a_Args.m_Read.m_nOffset;
    result["iterations"] = a_Args.m_nIterations;
    result["sample_rate"] = rate ? json(*rate) : json();
    if (a_Args.m_bJson) {
        PrintJson(result);
    } else {
        PrintTpg("B relative to A over " + std::to_string(used) + " samples from " +
                     std::to_string(a_Args.m_Read.m_nOffset),
                 result);
    }
    return 0;
}

int RunCalibrate(const CTwoPartArgs& a_Args) {
    const CPair pair = LoadPair(a_Args, nullptr);
    const CRecording &a = pair.m_A, &b = pair.m_B;
    const std::optional<double> rate = PairRate(a, b);
    const CLayout& l = pair.m_Layout;
    if (!a_Args.m_Save.empty())
        RequireNotInput(a_Args.m_Save, {&a, &b});
    CTwoPartResult r;
    RequireSuccess(Calibrate(a.m_Samples.data(), b.m_Samples.data(), Samples(a), Samples(b), l.m_nRef1, l.m_nRef2,
                             l.m_nGap, &r.m_fTimeDiff, &r.m_fPhaseDiff, &r.m_fGainRatio, &r.m_fRefTime, &r.m_fRefPhase,
                             &r.m_fRefGain),
                   "Calibrate");
    if (!a_Args.m_Save.empty()) {
        for (double v : {r.m_fTimeDiff, r.m_fPhaseDiff, r.m_fGainRatio, r.m_fRefTime, r.m_fRefPhase, r.m_fRefGain})
            if (!std::isfinite(v))
                throw CCliError("the calibration gave values that are not finite; '" + a_Args.m_Save +
                                "' was not written");
        nalvor_rec::SaveCalibration(a_Args.m_Save,
                                    CCalibration{r.m_fTimeDiff, r.m_fPhaseDiff, r.m_fGainRatio, r.m_fRefTime,
                                                 r.m_fRefPhase, r.m_fRefGain, l.m_nRef1, l.m_nRef2, l.m_nGap, rate});
    }
    const json result = DescribeTwoPart("calibrate", r, l, rate);
    a_Args.m_bJson ? PrintJson(result) : PrintTwoPart(result);
    return 0;
}

int RunMeasure(const CTwoPartArgs& a_Args) {
    std::optional<CCalibration> cal;
    if (!a_Args.m_Calibration.empty())
        cal = nalvor_rec::LoadCalibration(a_Args.m_Calibration);
    const CPair pair = LoadPair(a_Args, cal ? &*cal : nullptr);
    const CRecording &a = pair.m_A, &b = pair.m_B;
    const std::optional<double> rate = PairRate(a, b);
    const CLayout& l = pair.m_Layout;
    const double timeCorr = a_Args.m_fTimeCorr.value_or(cal ? cal->m_fTimeDiff : 0.0);
    const double phaseCorr = a_Args.m_fPhaseCorr.value_or(cal ? cal->m_fPhaseDiff : 0.0);
    const double gainCorr = a_Args.m_fGainCorr.value_or(cal ? cal->m_fGainRatio : 1.0);
    CTwoPartResult r;
    RequireSuccess(Measure(a.m_Samples.data(), b.m_Samples.data(), Samples(a), Samples(b), l.m_nRef1, l.m_nRef2,
                           l.m_nGap, timeCorr, phaseCorr, gainCorr, &r.m_fTimeDiff, &r.m_fPhaseDiff, &r.m_fGainRatio,
                           &r.m_fRefTime, &r.m_fRefPhase, &r.m_fRefGain),
                   "Measure");
    json result = DescribeTwoPart("measure", r, l, rate);
    result["corrections"] = {{"time", timeCorr}, {"phase", phaseCorr}, {"gain", gainCorr}};
    if (a_Args.m_bJson) {
        PrintJson(result);
    } else {
        std::printf("corrections: time %.9g samples, phase %.9g rad, gain x %.9g\n", timeCorr, phaseCorr, gainCorr);
        PrintTwoPart(result);
    }
    return 0;
}

} // namespace nalvor_cli
