// shift and compensate: the library's shifter on a recording of any length
// (stream_shift.h), written back in the recording's own format and channel
// count as it is produced.
#include "array_bandpass.h"
#include "nalvor_recording.hpp"
#include "cli_error.h"
#include "commands.h"
#include "output_range.h"
#include "path_estimate.h"
#include "report.h"
#include "stream_shift.h"

#include "nalvor.h"
#include "nalvor_analysis.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace nalvor_cli {
namespace {

using nalvor_rec::CCalibration;
using nlohmann::json;
using EKind = CChannelPass::EKind;

// Delays beyond this are far outside any recording and would overflow the
// padding arithmetic (the doors' shared limit).
constexpr double kMaxTime = NALVOR_MAX_DELAY;

struct CTpg {
    double m_fTime, m_fPhase, m_fGain;
};

std::string Given(const char* a_Flag, double a_f) { return std::string(a_Flag) + " " + FormatNumber(a_f); }

// The values to apply: the flags', else the calibration file's (checked when
// it was read, naming its fields), else none.
CTpg Values(const CShiftArgs& a_Args, const CCalibration* a_pCal) {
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

void WarnClipped(std::size_t a_nClipped, const nalvor_rec::COutputPlan& a_Plan) {
    if (a_nClipped > 0)
        std::fprintf(stderr, "nalvor: warning: %zu sample components clipped to the %s range\n", a_nClipped,
                     a_Plan.m_Type.ShortName().c_str());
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

struct CRun {
    std::uint64_t m_nFrames;
    std::size_t m_nClipped;
    int m_nChannels;
};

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

// The equaliser of a channel's recorded response, and its own error.
json Equaliser(const nalvor_rec::CChannelCorrection& a_C, const std::string& a_Name, CChannelPass& a_Pass) {
    const nalvor_rec::CBandpassCorrection& a_B = *a_C.m_Bandpass;
    const int a_nChannel = a_C.m_nChannel;
    NalvorBandpass summary{};
    summary.subbands = static_cast<int>(a_B.m_Frequency.size());
    summary.model = BandpassModelOf(a_B.m_Model);
    summary.common.time = a_B.m_fTime;
    summary.common.phase = a_C.m_fPhase;
    summary.common.gain = a_C.m_fGain;
    std::copy(a_B.m_AmplitudePoly.begin(), a_B.m_AmplitudePoly.begin() + (a_B.m_Model == "smooth" ? 4 : 0),
              summary.amplitude_poly);
    std::copy(a_B.m_PhasePoly.begin(), a_B.m_PhasePoly.begin() + (a_B.m_Model == "smooth" ? 4 : 0), summary.phase_poly);
    std::vector<NalvorSubband> bands(a_B.m_Frequency.size());
    for (std::size_t j = 0; j < bands.size(); ++j) {
        NalvorSubband& s = bands[j];
        s.frequency = a_B.m_Frequency[j];
        s.amplitude = a_B.m_Amplitude[j];
        s.phase = a_B.m_Phase[j];
        s.amplitude_std = a_B.m_AmplitudeStd[j];
        s.phase_std = a_B.m_PhaseStd[j];
        s.coherence = a_B.m_Coherence[j];
        s.averages = a_B.m_Averages[j];
        s.flags = a_B.m_Weak[j] ? NALVOR_SUBBAND_WEAK : 0;
    }
    int half = 0;
    if (NalvorEqualiserHalfLength(static_cast<int>(bands.size()), &half) != NALVOR_OK)
        throw CCliError("'" + a_Name + "': channel " + std::to_string(a_nChannel) + ": " + NalvorAnalysisLastError());
    a_Pass.m_Taps.resize(2 * static_cast<std::size_t>(half) + 1);
    a_Pass.m_nTapsHalf = half;
    NalvorEqualiserError e{};
    if (NalvorDesignEqualiser(&summary, bands.data(), static_cast<int>(bands.size()), a_Pass.m_Taps.data(), &e) != 0)
        throw CCliError("'" + a_Name + "': channel " + std::to_string(a_nChannel) +
                        ": no equaliser from its bandpass: " + NalvorAnalysisLastError());
    return {{"model", a_B.m_Model},
            {"subbands", bands.size()},
            {"taps", a_Pass.m_Taps.size()},
            {"amplitude_rms", e.amplitude_rms},
            {"amplitude_max", e.amplitude_max},
            {"phase_rms_rad", e.phase_rms},
            {"phase_max_rad", e.phase_max}};
}

// compensate --calibration with a file of nalvor array --save: every channel
// aligned to the reference, which is copied unchanged. a_nFirst is the
// calibration's channel that a_In's channel 0 is; a_bPart says a_In holds a
// part of the channels (--channel K, or one of several inputs), else all.
int RunArrayCompensate(const CShiftArgs& a_Args, const nalvor_rec::CArrayCalibration& a_Cal, const std::string& a_In,
                       const std::string& a_Out, int a_nFirst, bool a_bPart) {
    if (a_Args.m_fTime || a_Args.m_fPhase || a_Args.m_fGain || a_Args.m_nPad)
        throw CCliError("--time, --phase, --gain and --pad do not combine with an array calibration: it gives every "
                        "channel's own");
    CFrameSource source(a_In, a_Args.m_Read);
    const int total = static_cast<int>(a_Cal.m_Channels.size());
    if (!a_bPart && source.Channels() != total)
        throw CCliError(
            "array calibration '" + a_Args.m_Calibration + "' was made for " + std::to_string(total) +
            " channels, but '" + source.Name() + "' holds " + std::to_string(source.Channels()) +
            (source.Channels() < total ? " (one recording per channel: give them all, or --channel K)" : ""));
    if (a_nFirst < 0 || a_nFirst + source.Channels() > total)
        throw CCliError("--channel " + std::to_string(a_nFirst) + ": '" + source.Name() + "' holds " +
                        std::to_string(source.Channels()) + " channel(s), but '" + a_Args.m_Calibration +
                        "' has channels 0 to " + std::to_string(total - 1));
    // Delays in samples mean other times at another rate.
    if (a_Cal.m_fSampleRate && source.SampleRate() && *a_Cal.m_fSampleRate != *source.SampleRate())
        throw CCliError("array calibration '" + a_Args.m_Calibration + "' was measured at " +
                        FormatNumber(*a_Cal.m_fSampleRate) + " Hz, but '" + source.Name() + "' is sampled at " +
                        FormatNumber(*source.SampleRate()) + " Hz");
    std::vector<CChannelPass> passes;
    json channels = json::array();
    for (int k = a_nFirst; k < a_nFirst + source.Channels(); ++k) {
        const nalvor_rec::CChannelCorrection& c = a_Cal.m_Channels[static_cast<std::size_t>(k)];
        const bool reference = c.m_nChannel == a_Cal.m_nReference;
        // A response across the band holds the channel's phase and gain; the
        // delay removed before it was measured is removed first. One the
        // measurement could not tell from flat is left to delay, phase and
        // gain, which are known better.
        const bool bandpass = c.m_Bandpass && !reference && c.m_Bandpass->m_Model != "flat";
        const CTpg v = bandpass ? CTpg{c.m_Bandpass->m_fTime, 0.0, 1.0} : CTpg{c.m_fTime, c.m_fPhase, c.m_fGain};
        CChannelPass pass{reference ? EKind::kCopy : EKind::kCompensate, v.m_fTime, v.m_fPhase, v.m_fGain, 0, {}, 0};
        const std::string entry =
            "array calibration '" + a_Args.m_Calibration + "': channel " + std::to_string(c.m_nChannel);
        if (!c.m_InvalidReason.empty() && !a_Args.m_bAllowInvalid)
            throw CCliError(entry + " is marked invalid (" + c.m_InvalidReason +
                            "); --allow-invalid applies it anyway");
        if (!reference) {
            RequireOverlap(source, v.m_fTime, entry + "'s time " + FormatNumber(v.m_fTime));
            pass.m_nPad = CheckCompensate(v, std::nullopt, entry + "'s gain " + FormatNumber(v.m_fGain));
        }
        const json equaliser = bandpass ? Equaliser(c, a_Args.m_Calibration, pass) : json();
        passes.push_back(pass);
        channels.push_back({{"channel", c.m_nChannel},
                            {"time", v.m_fTime},
                            {"phase", v.m_fPhase},
                            {"gain", v.m_fGain},
                            {"reference", reference}});
        if (bandpass)
            channels.back()["equaliser"] = equaliser;
        else if (c.m_Bandpass && !reference)
            channels.back()["equaliser"] = {{"model", "flat"}, {"taps", 0}};
    }
    const json applied = {{"operation", "compensate"},
                          {"calibration", a_Args.m_Calibration},
                          {"reference", a_Cal.m_nReference},
                          {"corrections", channels}};
    const std::string comment = "nalvor compensate: every channel aligned to channel " +
                                std::to_string(a_Cal.m_nReference) + " by the array calibration '" +
                                a_Args.m_Calibration + "'";
    const CRun run = Stream(source, a_Out, passes, ProgressMode(a_Args.m_bProgress, a_Args.m_bQuiet), "compensate",
                            comment, applied, "the gains of '" + a_Args.m_Calibration + "'");
    PrintResult(a_Args, "compensate", applied, run);
    if (!a_Args.m_bJson) {
        const std::string which = source.Channels() == total
                                      ? ""
                                      : " (channel " + std::to_string(a_nFirst) + (source.Channels() > 1 ? " on" : "") +
                                            " of the calibration)";
        std::fprintf(ResultsTo(a_Args), "aligned %llu samples%s%s to channel %d by '%s'\n",
                     static_cast<unsigned long long>(run.m_nFrames), OfChannels(run).c_str(), which.c_str(),
                     a_Cal.m_nReference, a_Args.m_Calibration.c_str());
        for (const json& c : channels)
            if (c.contains("equaliser") && c["equaliser"]["model"] == "flat")
                std::fprintf(ResultsTo(a_Args),
                             "channel %d: its response across the band is flat within its stds: delay, phase and gain "
                             "only\n",
                             c["channel"].get<int>());
            else if (c.contains("equaliser"))
                std::fprintf(ResultsTo(a_Args),
                             "channel %d equalised across the band (%d sub-bands, %d taps): its own error %.2g rms "
                             "in amplitude, %.2g deg rms in phase, the first and last %d samples reach beyond the "
                             "recording\n",
                             c["channel"].get<int>(), c["equaliser"]["subbands"].get<int>(),
                             c["equaliser"]["taps"].get<int>(), c["equaliser"]["amplitude_rms"].get<double>(),
                             c["equaliser"]["phase_rms_rad"].get<double>() * 180.0 / 3.141592653589793,
                             c["equaliser"]["taps"].get<int>() / 2);
    }
    return 0;
}

// compensate IN... OUT... --calibration ARRAY-CAL: one recording per channel
// (or a few channels each), in the calibration's order, as array took them.
// Every input is opened and counted before anything is written.
int RunArrayCompensateEach(const CShiftArgs& a_Args, const nalvor_rec::CArrayCalibration& a_Cal) {
    const std::size_t half = a_Args.m_Files.size() / 2;
    std::vector<int> first;
    int next = 0;
    for (std::size_t i = 0; i < half; ++i) {
        first.push_back(next);
        next += CFrameSource(a_Args.m_Files[i], a_Args.m_Read).Channels();
    }
    const int total = static_cast<int>(a_Cal.m_Channels.size());
    if (next != total)
        throw CCliError("array calibration '" + a_Args.m_Calibration + "' was made for " + std::to_string(total) +
                        " channels, but the " + std::to_string(half) + " inputs hold " + std::to_string(next));
    for (std::size_t i = 0; i < half; ++i)
        RunArrayCompensate(a_Args, a_Cal, a_Args.m_Files[i], a_Args.m_Files[half + i], first[i], true);
    return 0;
}

} // namespace

int RunShift(const CShiftArgs& a_Args) {
    const CTpg v = Values(a_Args, nullptr);
    const auto [head, tail] = CheckShift(v);
    CFrameSource source(a_Args.m_In, a_Args.m_Read);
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

int RunCompensate(const CShiftArgs& a_Args) {
    // With nothing to remove the output would be a plain copy: refused, as a
    // forgotten --calibration is the likelier cause.
    if (a_Args.m_Calibration.empty() && !a_Args.m_fTime && !a_Args.m_fPhase && !a_Args.m_fGain)
        throw CCliError("--time, --phase, --gain or --calibration is required: compensate has nothing to remove");
    std::optional<CCalibration> cal;
    if (!a_Args.m_Calibration.empty()) {
        const nalvor_rec::CLoadedCalibration loaded = nalvor_rec::LoadAnyCalibration(a_Args.m_Calibration);
        if (loaded.m_Array) {
            if (a_Args.m_Files.size() > 2)
                return RunArrayCompensateEach(a_Args, *loaded.m_Array);
            return RunArrayCompensate(a_Args, *loaded.m_Array, a_Args.m_In, a_Args.m_Out, a_Args.m_nChannel.value_or(0),
                                      a_Args.m_nChannel.has_value());
        }
        cal = loaded.m_Pair;
    }
    if (a_Args.m_nChannel)
        throw CCliError("--channel must go with an array calibration (nalvor array --save)");
    if (a_Args.m_Files.size() > 2)
        throw CCliError("--calibration must be an array calibration (nalvor array --save) for several inputs and "
                        "outputs");
    const CTpg v = Values(a_Args, cal ? &*cal : nullptr);
    const int pad = CheckCompensate(v, a_Args.m_nPad, Source(a_Args));
    CFrameSource source(a_Args.m_In, a_Args.m_Read);
    RequireOverlap(source, v.m_fTime,
                   a_Args.m_fTime || !cal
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

} // namespace nalvor_cli
