#include "shift_run.h"

#include "cli_error.h"
#include "options.h"
#include "output_range.h"
#include "path_estimate.h"
#include "report.h"

#include "nalvor.h"
#include "nalvor_analysis.h"

#include <cmath>

namespace nalvor_cli {
namespace {

using nlohmann::json;

// Delays beyond this are far outside any recording and would overflow the
// padding arithmetic (the doors' shared limit).
constexpr double kMaxTime = NALVOR_MAX_DELAY;

void WarnClipped(std::size_t a_nClipped, const nalvor_rec::COutputPlan& a_Plan) {
    if (a_nClipped > 0)
        std::fprintf(stderr, "nalvor: warning: %zu sample components clipped to the %s range\n", a_nClipped,
                     a_Plan.m_Type.ShortName().c_str());
}

} // namespace

std::string Given(const char* a_Flag, double a_f) { return std::string(a_Flag) + " " + FormatNumber(a_f); }

// The values to apply: the flags', else the calibration file's (checked when
// it was read, naming its fields), else none.
CTpg Values(const CShiftArgs& a_Args, const nalvor_rec::CCalibration* a_pCal) {
    CTpg v{a_Args.m_fTime.value_or(a_pCal ? a_pCal->m_fRefTime : 0.0),
           a_Args.m_fPhase.value_or(a_pCal ? a_pCal->m_fRefPhase : 0.0),
           a_Args.m_fGain.value_or(a_pCal ? a_pCal->m_fRefGain : 1.0)};
    if (!std::isfinite(v.m_fTime) || std::fabs(v.m_fTime) > kMaxTime)
        throw CCliError(Given("--time", v.m_fTime) + ": the delay must be a finite number of samples at most 1e9 in "
                                                     "magnitude");
    if (!std::isfinite(v.m_fPhase))
        throw CCliError(Given("--phase", v.m_fPhase) + ": the phase must be a finite number of radians");
    if (!std::isfinite(v.m_fGain))
        throw CCliError(Given("--gain", v.m_fGain) + ": the gain must be a finite number");
    return v;
}

// Where a pass's values came from, for messages: the flags or the file.
std::string Source(const CShiftArgs& a_Args) {
    return a_Args.m_Calibration.empty() || a_Args.m_fGain ? Given("--gain", a_Args.m_fGain.value_or(1.0))
                                                          : "the gain of '" + a_Args.m_Calibration + "'";
}

// No output sample holds the signal when the delay moves every input
// sample out of the recording's length.
void RequireOverlap(const CFrameSource& a_Source, double a_fTime, const std::string& a_Given) {
    const std::optional<std::uint64_t> total = a_Source.Total();
    if (total && std::fabs(a_fTime) >= static_cast<double>(*total))
        throw CCliError(a_Given + " moves every sample out of the " + std::to_string(*total) + " of '" +
                        a_Source.Name() + "': no output sample would hold the signal");
}

json Applied(const char* a_Operation, const CTpg& a_V) {
    return {{"operation", a_Operation}, {"time", a_V.m_fTime}, {"phase", a_V.m_fPhase}, {"gain", a_V.m_fGain}};
}

std::string Comment(const char* a_Verb, const CTpg& a_V) {
    char text[200];
    std::snprintf(text, sizeof text, "nalvor %s: delay %.17g samples, phase %.17g rad, gain %.17g", a_Verb, a_V.m_fTime,
                  a_V.m_fPhase, a_V.m_fGain);
    return text;
}

// Refuses, before any output is created, what the library would refuse: the
// same call on one sample fails for the same times. Returns the invalid
// edge counts, which do not depend on the length.
std::pair<int, int> CheckShift(const CTpg& a_V) {
    const Ipp64fc one{0.0, 0.0};
    Ipp64fc out{};
    int head = 0, tail = 0;
    const int status = ShiftTimePhaseGain(&one, 1, a_V.m_fTime, a_V.m_fPhase, a_V.m_fGain, &out, &head, &tail);
    if (status != 0)
        throw CCliError("ShiftTimePhaseGain failed (status " + std::to_string(status) + ") for time " +
                        std::to_string(a_V.m_fTime));
    return {head, tail};
}

// The padding a compensation uses (the user's or the least), refused when
// too narrow or when Compensate would refuse the time.
int CheckCompensate(const CTpg& a_V, const std::optional<int>& a_nPad, const std::string& a_GainGiven) {
    if (!(a_V.m_fGain > 0))
        throw CCliError(a_GainGiven + ": the gain must be positive, Compensate divides by it");
    if (!std::isfinite(1.0 / a_V.m_fGain))
        throw CCliError(a_GainGiven + ": Compensate divides by it, and 1/gain is beyond every datatype's range");
    const long long needed = 2 * NalvorCompensateHalfPad(a_V.m_fTime);
    const long long pad = a_nPad.value_or(static_cast<int>(needed));
    if (pad / 2 < needed / 2)
        throw CCliError("--pad " + std::to_string(pad) + " is too narrow for a delay of " +
                        std::to_string(a_V.m_fTime) + " samples; it needs at least " + std::to_string(needed));
    if (pad > NALVOR_MAX_COMPENSATE_LENGTH - 1)
        throw CCliError("--pad " + std::to_string(pad) + " is beyond what Compensate takes");
    const Ipp64fc one{0.0, 0.0};
    Ipp64fc out{};
    const int status = Compensate(&one, 1, a_V.m_fTime, a_V.m_fPhase, a_V.m_fGain, &out, static_cast<int>(pad));
    if (status != 0)
        throw CCliError("Compensate failed (status " + std::to_string(status) + ") for time " +
                        std::to_string(a_V.m_fTime) + " with padding " + std::to_string(pad));
    return static_cast<int>(pad);
}

// a_Cause names what sets the output's scale (the gain given), for an
// output its datatype cannot hold.
CRun Stream(CFrameSource& a_Source, const std::string& a_Out, const std::vector<CChannelPass>& a_Passes,
            EProgress a_eProgress, const char* a_What, const std::string& a_Comment, const json& a_Applied,
            const std::string& a_Cause) {
    const nalvor_rec::COutputPlan plan = a_Source.PlanFor(a_Out);
    nalvor_rec::CRecordingWriter writer(a_Out, plan);
    CProgress progress(a_eProgress, a_What, a_Source.Total());
    std::uint64_t frames = 0;
    try {
        frames = StreamPasses(a_Source, a_Passes, writer, StreamBlockFrames(a_Source.Channels()), progress);
    } catch (const COutOfRange& e) {
        throw CCliError(std::string(e.what()) + " with " + a_Cause + "; '" + a_Out + "' was not written");
    }
    const std::size_t clipped = writer.Commit(a_Comment, a_Applied);
    WarnClipped(clipped, plan);
    return {frames, clipped, a_Source.Channels()};
}

std::string OfChannels(const CRun& a_Run) {
    return a_Run.m_nChannels == 1 ? std::string() : " of each of " + std::to_string(a_Run.m_nChannels) + " channels";
}

// Where the results go: stderr when the samples go to standard output.
std::FILE* ResultsTo(const CShiftArgs& a_Args) { return nalvor_rec::IsStandardOutput(a_Args.m_Out) ? stderr : stdout; }

void PrintResult(const CShiftArgs& a_Args, const char* a_Command, json a_Applied, const CRun& a_Run) {
    if (!a_Args.m_bJson)
        return;
    a_Applied["command"] = a_Command;
    a_Applied["samples"] = a_Run.m_nFrames;
    a_Applied["channels"] = a_Run.m_nChannels;
    a_Applied["clipped"] = a_Run.m_nClipped;
    PrintJson(a_Applied, ResultsTo(a_Args));
}

void AddShift(CLI::App* a_pCmd, CShiftArgs& a_Args, const char* a_What) {
    if (std::string(a_What) == "remove") {
        a_pCmd
            ->add_option("IN_OUT", a_Args.m_Files,
                         "IN OUT: input recording (or - for raw samples on standard input) and output recording, in "
                         "the input's format (- (standard output), a FIFO, a device or a socket takes the raw samples "
                         "as they are made); with an array calibration also IN... OUT...: one recording per channel "
                         "(or a few channels each) in the calibration's order, then as many outputs")
            ->expected(2, -1)
            ->required();
    } else {
        a_pCmd->add_option("IN", a_Args.m_In, "input recording, or - for raw samples on standard input")->required();
        a_pCmd
            ->add_option("OUT", a_Args.m_Out,
                         "output recording, in the input's format (from standard input: raw, or SigMF when it ends "
                         "in .sigmf-meta); - (standard output), a FIFO, a device or a socket takes the raw samples "
                         "as they are made")
            ->required();
    }
    a_pCmd->add_option("--time", a_Args.m_fTime, std::string("delay to ") + a_What + ", samples");
    a_pCmd->add_option("--phase", a_Args.m_fPhase, std::string("phase to ") + a_What + ", radians");
    a_pCmd->add_option("--gain", a_Args.m_fGain, std::string("linear gain to ") + a_What);
    AddRawFormat(a_pCmd, a_Args.m_Read, kFormatHelp);
    AddGapsAndVerify(a_pCmd, a_Args.m_Read);
    AddRawChannels(a_pCmd, a_Args.m_Read, "interleaved channels of a raw input (default 1)");
    AddJson(a_pCmd, a_Args.m_bJson);
    AddProgress(a_pCmd, a_Args.m_bProgress, a_Args.m_bQuiet);
}

} // namespace nalvor_cli
