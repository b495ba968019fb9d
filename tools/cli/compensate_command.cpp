// compensate: a delay, phase and gain removed from a recording of any
// length (Compensate's padding kept), from the options or from a
// calibration file of calibrate --save; an array calibration aligns every
// channel (array_compensate.h).
#include "array_compensate.h"
#include "cli_error.h"
#include "commands.h"
#include "path_estimate.h"
#include "shift_run.h"

#include "nalvor_recording.hpp"

#include <cstdio>
#include <optional>

namespace nalvor_cli {

using nalvor_rec::CCalibration;
using nlohmann::json;
using EKind = CChannelPass::EKind;

namespace {

// With delay, phase and gain from the options, else from a_pCal (a file of
// calibrate --save): every channel compensated alike.
int RunPairCompensate(const CShiftArgs& a_Args, const CCalibration* a_pCal) {
    const CTpg v = Values(a_Args, a_pCal);
    const int pad = CheckCompensate(v, a_Args.m_nPad, Source(a_Args));
    CFrameSource source = OpenFrames(a_Args.m_In, a_Args.m_Read);
    RequireOverlap(source, v.m_fTime,
                   a_Args.m_fTime || !a_pCal
                       ? Given("--time", v.m_fTime)
                       : "the time " + FormatNumber(v.m_fTime) + " of '" + a_Args.m_Calibration + "'");
    const std::vector<CChannelPass> passes(
        static_cast<std::size_t>(source.Channels()),
        CChannelPass{EKind::kCompensate, v.m_fTime, v.m_fPhase, v.m_fGain, pad, {}, 0});
    json applied = Applied("compensate", v);
    applied["pad"] = pad;
    const CRun run = Stream(source, a_Args.m_Out, passes, ProgressMode(a_Args.m_bProgress, a_Args.m_bQuiet),
                            "compensate", Comment("compensate removed", v), applied, Source(a_Args));
    PrintResult(a_Args, "compensate", applied, run);
    if (!a_Args.m_bJson)
        std::fprintf(ResultsTo(a_Args),
                     "removed delay %.9g samples, phase %.9g rad, gain %.9g from %llu samples%s (padding %d)\n",
                     v.m_fTime, v.m_fPhase, v.m_fGain, static_cast<unsigned long long>(run.m_nFrames),
                     OfChannels(run).c_str(), pad);
    return 0;
}

} // namespace

CLI::App* DeclareCompensate(CLI::App& a_App, CShiftArgs& a_Args) {
    CLI::App* cmd = a_App.add_subcommand("compensate", "remove a delay, phase and gain from a recording");
    AddShift(cmd, a_Args, "remove");
    cmd->add_option("--pad", a_Args.m_nPad, "zero padding in total (default: the least the delay needs)");
    cmd->add_option("--calibration", a_Args.m_Calibration,
                    "take the reference estimate from this file of calibrate --save, or every channel's from one of "
                    "array --save");
    cmd->add_flag("--allow-invalid", a_Args.m_bAllowInvalid,
                  "apply the entries of an array calibration that array marked invalid (no signal common with the "
                  "reference)");
    cmd->add_option("--channel", a_Args.m_nChannel,
                    "with an array calibration: the calibration's channel that IN holds (its first, when IN holds "
                    "several)");
    return cmd;
}

int RunCompensate(const CShiftArgs& a_Args) {
    if (a_Args.m_Files.size() % 2 != 0)
        throw CUsageError("--calibration with several recordings must have one OUT for every IN, but " +
                          std::to_string(a_Args.m_Files.size()) + " names were given");
    CShiftArgs args = a_Args; // the first pair as IN and OUT
    args.m_In = a_Args.m_Files[0];
    args.m_Out = a_Args.m_Files[a_Args.m_Files.size() / 2];
    // With nothing to remove the output would be a plain copy: refused, as a
    // forgotten --calibration is the likelier cause.
    if (args.m_Calibration.empty() && !args.m_fTime && !args.m_fPhase && !args.m_fGain)
        throw CUsageError("--time, --phase, --gain or --calibration is required: compensate has nothing to remove");
    std::optional<CCalibration> cal;
    if (!args.m_Calibration.empty()) {
        const nalvor_rec::CLoadedCalibration loaded = nalvor_rec::LoadAnyCalibration(args.m_Calibration);
        if (loaded.m_Array) {
            if (args.m_Files.size() > 2)
                return RunArrayCompensateEach(args, *loaded.m_Array);
            return RunArrayCompensate(args, *loaded.m_Array, args.m_In, args.m_Out, args.m_nChannel.value_or(0),
                                      args.m_nChannel.has_value());
        }
        cal = loaded.m_Pair;
    }
    if (args.m_nChannel)
        throw CUsageError("--channel must go with an array calibration (nalvor array --save)");
    if (args.m_Files.size() > 2)
        throw CUsageError("--calibration must be an array calibration (nalvor array --save) for several inputs and "
                          "outputs");
    return RunPairCompensate(args, cal ? &*cal : nullptr);
}

} // namespace nalvor_cli
