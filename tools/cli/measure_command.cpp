// measure: as calibrate, with the reference estimate corrected by an earlier
// calibration (a file of calibrate --save, or the options' values).
#include "cli_error.h"
#include "commands.h"
#include "path_estimate.h"
#include "report.h"
#include "two_part.h"

#include "nalvor.h"
#include "nalvor_recording.hpp"

#include <cmath>
#include <cstdio>

namespace nalvor_cli {
namespace {

using nalvor_rec::CCalibration;
using nlohmann::json;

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

} // namespace

CLI::App* DeclareMeasure(CLI::App& a_App, CTwoPartArgs& a_Args) {
    CLI::App* cmd = a_App.add_subcommand("measure", "as calibrate, corrected by an earlier calibration");
    AddTwoPart(cmd, a_Args);
    cmd->add_option("--calibration", a_Args.m_Calibration, "calibration file from 'nalvor calibrate --save'");
    cmd->add_option("--time-corr", a_Args.m_fTimeCorr, "time correction, samples (overrides the file)");
    cmd->add_option("--phase-corr", a_Args.m_fPhaseCorr, "phase correction, radians (overrides the file)");
    cmd->add_option("--gain-corr", a_Args.m_fGainCorr, "gain correction factor (overrides the file)");
    return cmd;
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
    if (a_Args.m_bJson) {
        json result = DescribeTwoPart("measure", r, l, rate);
        result["corrections"] = {{"time", corr.m_fTime}, {"phase", corr.m_fPhase}, {"gain", corr.m_fGain}};
        PrintJson(result);
    } else {
        std::printf("corrections: time %.9g samples, phase %.9g rad, gain x %.9g\n", corr.m_fTime, corr.m_fPhase,
                    corr.m_fGain);
        PrintTwoPart(r, rate);
    }
    return 0;
}

} // namespace nalvor_cli
