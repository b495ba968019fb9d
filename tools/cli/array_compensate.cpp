// compensate --calibration with a file of nalvor array --save: every channel
// aligned to the reference, which is copied unchanged; a channel with a
// recorded response across the band is equalised.
#include "array_compensate.h"

#include "array_bandpass.h"
#include "cli_error.h"
#include "path_estimate.h"
#include "shift_run.h"

#include "nalvor_analysis.h"
#include "nalvor_pi.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace nalvor_cli {
namespace {

using nlohmann::json;
using EKind = CChannelPass::EKind;

// The equaliser a channel gets, for the output's metadata and the text.
struct CEqualiser {
    std::string m_Model;
    std::size_t m_nSubbands = 0, m_nTaps = 0;
    NalvorEqualiserError m_Error{};
};

json Describe(const CEqualiser& a_E) {
    if (a_E.m_Model == "flat")
        return {{"model", "flat"}, {"taps", 0}};
    return {{"model", a_E.m_Model},
            {"subbands", a_E.m_nSubbands},
            {"taps", a_E.m_nTaps},
            {"amplitude_rms", a_E.m_Error.amplitude_rms},
            {"amplitude_max", a_E.m_Error.amplitude_max},
            {"phase_rms_rad", a_E.m_Error.phase_rms},
            {"phase_max_rad", a_E.m_Error.phase_max}};
}

// The equaliser of a channel's recorded response, and its own error.
CEqualiser Equaliser(const nalvor_rec::CChannelCorrection& a_C, const std::string& a_Name, CChannelPass& a_Pass) {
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
    return {a_B.m_Model, bands.size(), a_Pass.m_Taps.size(), e};
}

// The input against the calibration: all its channels (or a_bPart, some),
// in range, at the calibration's rate.
void CheckInput(const CShiftArgs& a_Args, const nalvor_rec::CArrayCalibration& a_Cal, const CFrameSource& a_Source,
                int a_nFirst, bool a_bPart) {
    const int total = static_cast<int>(a_Cal.m_Channels.size());
    if (!a_bPart && a_Source.Channels() != total)
        throw CCliError(
            "array calibration '" + a_Args.m_Calibration + "' was made for " + std::to_string(total) +
            " channels, but '" + a_Source.Name() + "' holds " + std::to_string(a_Source.Channels()) +
            (a_Source.Channels() < total ? " (one recording per channel: give them all, or --channel K)" : ""));
    if (a_nFirst < 0 || a_nFirst + a_Source.Channels() > total)
        throw CCliError("--channel " + std::to_string(a_nFirst) + ": '" + a_Source.Name() + "' holds " +
                        std::to_string(a_Source.Channels()) + " channel(s), but '" + a_Args.m_Calibration +
                        "' has channels 0 to " + std::to_string(total - 1));
    // Delays in samples mean other times at another rate.
    if (a_Cal.m_fSampleRate && a_Source.SampleRate() && *a_Cal.m_fSampleRate != *a_Source.SampleRate())
        throw CCliError("array calibration '" + a_Args.m_Calibration + "' was measured at " +
                        FormatNumber(*a_Cal.m_fSampleRate) + " Hz, but '" + a_Source.Name() + "' is sampled at " +
                        FormatNumber(*a_Source.SampleRate()) + " Hz");
}

// What one channel undergoes, as recorded and printed.
struct CAligned {
    int m_nChannel;
    CTpg m_Values;
    bool m_bReference;
    std::optional<CEqualiser> m_Equaliser; // with a recorded response across the band
};

// A channel's pass from its calibration entry, checked as compensate checks
// its options.
CAligned Align(const CShiftArgs& a_Args, const nalvor_rec::CArrayCalibration& a_Cal,
               const nalvor_rec::CChannelCorrection& a_C, const CFrameSource& a_Source, CChannelPass& a_Pass) {
    const bool reference = a_C.m_nChannel == a_Cal.m_nReference;
    // A response across the band holds the channel's phase and gain; the
    // delay removed before it was measured is removed first. One the
    // measurement could not tell from flat is left to delay, phase and
    // gain, which are known better.
    const bool bandpass = a_C.m_Bandpass && !reference && a_C.m_Bandpass->m_Model != "flat";
    const CTpg v = bandpass ? CTpg{a_C.m_Bandpass->m_fTime, 0.0, 1.0} : CTpg{a_C.m_fTime, a_C.m_fPhase, a_C.m_fGain};
    a_Pass = CChannelPass{reference ? EKind::kCopy : EKind::kCompensate, v.m_fTime, v.m_fPhase, v.m_fGain, 0, {}, 0};
    const std::string entry =
        "array calibration '" + a_Args.m_Calibration + "': channel " + std::to_string(a_C.m_nChannel);
    if (!a_C.m_InvalidReason.empty() && !a_Args.m_bAllowInvalid)
        throw CCliError(entry + " is marked invalid (" + a_C.m_InvalidReason + "); --allow-invalid applies it anyway");
    if (!reference) {
        RequireOverlap(a_Source, v.m_fTime, entry + "'s time " + FormatNumber(v.m_fTime));
        a_Pass.m_nPad = CheckCompensate(v, std::nullopt, entry + "'s gain " + FormatNumber(v.m_fGain));
    }
    CAligned out{a_C.m_nChannel, v, reference, std::nullopt};
    if (bandpass)
        out.m_Equaliser = Equaliser(a_C, a_Args.m_Calibration, a_Pass);
    else if (a_C.m_Bandpass && !reference)
        out.m_Equaliser = CEqualiser{"flat", 0, 0, {}};
    return out;
}

json Describe(const CAligned& a_A) {
    json c = {{"channel", a_A.m_nChannel},
              {"time", a_A.m_Values.m_fTime},
              {"phase", a_A.m_Values.m_fPhase},
              {"gain", a_A.m_Values.m_fGain},
              {"reference", a_A.m_bReference}};
    if (a_A.m_Equaliser)
        c["equaliser"] = Describe(*a_A.m_Equaliser);
    return c;
}

void PrintEqualiser(std::FILE* a_pTo, const CAligned& a_A) {
    const CEqualiser& e = *a_A.m_Equaliser;
    if (e.m_Model == "flat")
        std::fprintf(a_pTo,
                     "channel %d: its response across the band is flat within its stds: delay, phase and gain only\n",
                     a_A.m_nChannel);
    else
        std::fprintf(a_pTo,
                     "channel %d equalised across the band (%d sub-bands, %d taps): its own error %.2g rms in "
                     "amplitude, %.2g deg rms in phase, the first and last %d samples reach beyond the recording\n",
                     a_A.m_nChannel, static_cast<int>(e.m_nSubbands), static_cast<int>(e.m_nTaps),
                     e.m_Error.amplitude_rms, e.m_Error.phase_rms * 180.0 / NALVOR_PI, static_cast<int>(e.m_nTaps) / 2);
}

void PrintText(const CShiftArgs& a_Args, const nalvor_rec::CArrayCalibration& a_Cal, const CRun& a_Run, int a_nFirst,
               const std::vector<CAligned>& a_Channels) {
    const std::string which =
        a_Run.m_nChannels == static_cast<int>(a_Cal.m_Channels.size())
            ? ""
            : " (channel " + std::to_string(a_nFirst) + (a_Run.m_nChannels > 1 ? " on" : "") + " of the calibration)";
    std::fprintf(ResultsTo(a_Args), "aligned %llu samples%s%s to channel %d by '%s'\n",
                 static_cast<unsigned long long>(a_Run.m_nFrames), OfChannels(a_Run).c_str(), which.c_str(),
                 a_Cal.m_nReference, a_Args.m_Calibration.c_str());
    for (const CAligned& c : a_Channels)
        if (c.m_Equaliser)
            PrintEqualiser(ResultsTo(a_Args), c);
}

} // namespace

int RunArrayCompensate(const CShiftArgs& a_Args, const nalvor_rec::CArrayCalibration& a_Cal, const std::string& a_In,
                       const std::string& a_Out, int a_nFirst, bool a_bPart) {
    if (a_Args.m_fTime || a_Args.m_fPhase || a_Args.m_fGain || a_Args.m_nPad)
        throw CUsageError("--time, --phase, --gain and --pad do not combine with an array calibration: it gives every "
                          "channel's own");
    CFrameSource source = OpenFrames(a_In, a_Args.m_Read);
    CheckInput(a_Args, a_Cal, source, a_nFirst, a_bPart);
    std::vector<CChannelPass> passes(static_cast<std::size_t>(source.Channels()));
    std::vector<CAligned> aligned;
    json channels = json::array();
    for (int k = 0; k < source.Channels(); ++k) {
        const nalvor_rec::CChannelCorrection& c = a_Cal.m_Channels[static_cast<std::size_t>(a_nFirst + k)];
        aligned.push_back(Align(a_Args, a_Cal, c, source, passes[static_cast<std::size_t>(k)]));
        channels.push_back(Describe(aligned.back()));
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
    if (!a_Args.m_bJson)
        PrintText(a_Args, a_Cal, run, a_nFirst, aligned);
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
        next += OpenFrames(a_Args.m_Files[i], a_Args.m_Read).Channels();
    }
    const int total = static_cast<int>(a_Cal.m_Channels.size());
    if (next != total)
        throw CCliError("array calibration '" + a_Args.m_Calibration + "' was made for " + std::to_string(total) +
                        " channels, but the " + std::to_string(half) + " inputs hold " + std::to_string(next));
    for (std::size_t i = 0; i < half; ++i)
        RunArrayCompensate(a_Args, a_Cal, a_Args.m_Files[i], a_Args.m_Files[half + i], first[i], true);
    return 0;
}

} // namespace nalvor_cli
