// calibrate: the reference estimate and the change to the measurement part
// of two captures (two_part.h), optionally saved as a calibration file.
#include "cli_error.h"
#include "commands.h"
#include "report.h"
#include "two_part.h"

#include "nalvor.h"
#include "nalvor_recording.hpp"

#include <cmath>
#include <cstdio>

namespace nalvor_cli {
namespace {

using nalvor_rec::CCalibration;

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

} // namespace

CLI::App* DeclareCalibrate(CLI::App& a_App, CTwoPartArgs& a_Args) {
    CLI::App* cmd = a_App.add_subcommand("calibrate", "estimate on the reference and measurement parts");
    AddTwoPart(cmd, a_Args);
    cmd->add_option("--save", a_Args.m_Save, "write the result to this calibration file (JSON)");
    return cmd;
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
    if (a_Args.m_bJson)
        PrintJson(DescribeTwoPart("calibrate", r, l, rate));
    else
        PrintTwoPart(r, rate);
    return 0;
}

} // namespace nalvor_cli
