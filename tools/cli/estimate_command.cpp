// estimate: the library's estimate of B against A over a window of both
// recordings; a window longer than one call takes is estimated in blocks
// (window_blocks.h).
#include "cli_error.h"
#include "commands.h"
#include "options.h"
#include "path_estimate.h"
#include "report.h"
#include "window_blocks.h"

#include "nalvor_recording.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace nalvor_cli {
namespace {

using nlohmann::json;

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

void PrintEstimate(const CPathEstimate& a_E, const CEstimateArgs& a_Args, std::uint64_t a_nUsed,
                   std::optional<double> a_fRate) {
    PrintTpg("B relative to A over " + std::to_string(a_nUsed) + " samples from " +
                 std::to_string(a_Args.m_Read.m_nOffset) + " (" + MethodName(a_E.m_eMethod) + " estimate)",
             CTpgValues{a_E.m_fTime, a_E.m_fPhase, a_E.m_fGain},
             CSpread{a_E.m_fTimeStd, a_E.m_fPhaseStd, a_E.m_fGainStd, a_fRate});
    if (a_E.m_fCoherence)
        std::printf("  coherence  %.9f\n", *a_E.m_fCoherence);
    // As DescribeEstimate gives it: measured where its std is finite.
    const double offsetStd = a_E.m_fFreqOffsetStd.value_or(NAN);
    if (std::isfinite(offsetStd)) {
        const double offset = a_E.m_fFreqOffset.value_or(0.0);
        std::printf("  freq offset %.6g +- %.3g cycles/sample", offset, offsetStd);
        if (a_fRate)
            std::printf(" (%.6g +- %.3g Hz)", offset * *a_fRate, offsetStd * *a_fRate);
        std::printf("\n");
    } else
        std::printf("  no stds: the analysis library gives them for 3 passes only\n");
}

// The estimate over a_nUsed samples in a_nBlocks blocks, as text or JSON.
void Report(const CPathEstimate& a_E, const CEstimateArgs& a_Args, std::uint64_t a_nUsed, std::optional<double> a_fRate,
            std::uint64_t a_nBlocks) {
    if (!a_Args.m_bJson)
        return PrintEstimate(a_E, a_Args, a_nUsed, a_fRate);
    json result = DescribeEstimate(a_E, a_Args, a_nUsed, a_fRate);
    result["blocks"] = a_nBlocks;
    PrintJson(result);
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
    Report(est, a_Args, a_nCount, rate, EstimateBlocks(a_nCount));
    return 0;
}

} // namespace

CLI::App* DeclareEstimate(CLI::App& a_App, CEstimateArgs& a_Args) {
    CLI::App* cmd = a_App.add_subcommand("estimate", "delay, phase and gain of B relative to A");
    cmd->add_option("A", a_Args.m_A, "reference recording")->required();
    cmd->add_option("B", a_Args.m_B, "recording measured against A")->required();
    AddMethod(cmd, a_Args.m_Method,
              "refined (default: the analysis library's estimate with its stds) or core (EstTimePhaseGain's own "
              "result)");
    cmd->add_option("--iterations", a_Args.m_nIterations,
                    "passes of the core estimate (default 3); another count selects --method core, whose stds, "
                    "coherence and flags are then null and empty (the analysis library has them for 3 passes only)");
    AddWindow(cmd, a_Args.m_Window, "first sample of the window, in both recordings");
    AddRawFormat(cmd, a_Args.m_Read, kFormatHelp);
    AddGapsAndVerify(cmd, a_Args.m_Read);
    AddJson(cmd, a_Args.m_bJson);
    AddProgress(cmd, a_Args.m_bProgress, a_Args.m_bQuiet);
    return cmd;
}

int RunEstimate(const CEstimateArgs& a_Args) {
    CheckWindowArgs(a_Args.m_Window);
    CEstimateArgs args = a_Args; // the window in the read request
    args.m_Read.m_nOffset = static_cast<std::size_t>(a_Args.m_Window.m_nOffset);
    if (a_Args.m_Window.m_nCount)
        args.m_Read.m_nCount = static_cast<std::size_t>(*a_Args.m_Window.m_nCount);
    if (args.m_nIterations < 0)
        throw CCliError("--iterations must not be negative");
    const EMethod method = EstimateMethod(args);
    const EProgress progress = ProgressMode(args.m_bProgress, args.m_bQuiet);
    const CReader readerA = OpenRecording(args.m_A, args.m_Read);
    const CReader readerB = OpenRecording(args.m_B, args.m_Read);
    // EstTimePhaseGain reads as many samples of each as the shorter holds.
    const std::uint64_t common = std::min(CheckWindow(*readerA, args.m_Read, false).m_nCount,
                                          CheckWindow(*readerB, args.m_Read, false).m_nCount);
    if (EstimateBlocks(common) > 1)
        return RunLongEstimate(args, method, progress, *readerA, *readerB, common);
    const CRecording a = LoadWindow(*readerA, args.m_Read, kNoLimit, false);
    const CRecording b = LoadWindow(*readerB, args.m_Read, kNoLimit, false);
    const std::optional<double> rate = PairRate(a, b);
    RequireSignal(a, 0, common, "the window");
    RequireSignal(b, 0, common, "the window");
    const int used = static_cast<int>(common);
    const CPathEstimate est =
        EstimatePath(a.m_Samples.data(), b.m_Samples.data(), used, method, args.m_nIterations, "the window");
    WarnFlags(est, "the window");
    Report(est, args, static_cast<std::uint64_t>(used), rate, 1);
    return 0;
}

} // namespace nalvor_cli
