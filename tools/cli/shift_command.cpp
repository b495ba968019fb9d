// shift: a delay, phase and gain applied to a recording of any length
// (stream_shift.h), written in the recording's own format and channel count
// as it is produced.
#include "cli_error.h"
#include "commands.h"
#include "shift_run.h"

#include <cstdint>
#include <cstdio>

namespace nalvor_cli {

using nlohmann::json;
using EKind = CChannelPass::EKind;

CLI::App* DeclareShift(CLI::App& a_App, CShiftArgs& a_Args) {
    CLI::App* cmd = a_App.add_subcommand("shift", "apply a delay, phase and gain to a recording");
    AddShift(cmd, a_Args, "apply");
    return cmd;
}

int RunShift(const CShiftArgs& a_Args) {
    const CTpg v = Values(a_Args, nullptr);
    const auto [head, tail] = CheckShift(v);
    CFrameSource source = OpenFrames(a_Args.m_In, a_Args.m_Read);
    RequireOverlap(source, v.m_fTime, Given("--time", v.m_fTime));
    // Refused only when the delay empties the output: a recording shorter
    // than the shifter's own edges is all edge at any delay.
    const auto [head0, tail0] = CheckShift(CTpg{0.0, 0.0, 1.0});
    const std::optional<std::uint64_t> total = source.Total();
    const auto edges = [](int a_nHead, int a_nTail) {
        return static_cast<std::uint64_t>(a_nHead) + static_cast<std::uint64_t>(a_nTail);
    };
    if (total && edges(head, tail) >= *total && edges(head0, tail0) < *total)
        throw CCliError(Given("--time", v.m_fTime) + " leaves no valid output sample in the " + std::to_string(*total) +
                        " of '" + source.Name() + "': " + std::to_string(head) + " at the start and " +
                        std::to_string(tail) + " at the end depend on samples outside the recording");
    const std::vector<CChannelPass> passes(static_cast<std::size_t>(source.Channels()),
                                           CChannelPass{EKind::kShift, v.m_fTime, v.m_fPhase, v.m_fGain, 0, {}, 0});
    json applied = Applied("shift", v);
    applied["head_invalid"] = head;
    applied["tail_invalid"] = tail;
    const CRun run = Stream(source, a_Args.m_Out, passes, ProgressMode(a_Args.m_bProgress, a_Args.m_bQuiet), "shift",
                            Comment("shift", v), applied, Given("--gain", v.m_fGain));
    PrintResult(a_Args, "shift", applied, run);
    if (!a_Args.m_bJson) {
        std::fprintf(ResultsTo(a_Args), "shifted %llu samples%s by %.9g samples, phase %.9g rad, gain %.9g\n",
                     static_cast<unsigned long long>(run.m_nFrames), OfChannels(run).c_str(), v.m_fTime, v.m_fPhase,
                     v.m_fGain);
        std::fprintf(ResultsTo(a_Args), "invalid edge samples: %d at the start, %d at the end\n", head, tail);
    }
    return 0;
}

} // namespace nalvor_cli
