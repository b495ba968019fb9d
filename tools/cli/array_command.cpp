// array: every channel against the reference over one window. A window longer
// than one call takes is cut into equal blocks whose estimates are combined
// (NalvorCombineEstimates): inverse-variance weighted, phases on the circle.
#include "array_bandpass.h"
#include "nalvor_pi.h"
#include "nalvor_recording.hpp"
#include "array_commands.h"
#include "block_estimate.h"
#include "cli_error.h"
#include "layout_check.h"
#include "parallel.h"
#include "path_estimate.h"
#include "progress.h"
#include "report.h"
#include "options.h"
#include "window_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace nalvor_cli {
namespace {

using nlohmann::json;

constexpr double kDegPerRad = 180.0 / NALVOR_PI;

struct CWindow {
    std::uint64_t m_nOffset, m_nCount, m_nBlocks;
    std::vector<NalvorBlock> m_Pieces; // from the window's start
    std::uint64_t BlockStart(std::uint64_t a_i) const {
        return a_i == m_nBlocks ? m_nOffset + m_nCount : m_nOffset + static_cast<std::uint64_t>(m_Pieces[a_i].start);
    }
    std::uint64_t BlockCount(std::uint64_t a_i) const { return static_cast<std::uint64_t>(m_Pieces[a_i].samples); }
};

CWindow WindowOf(const CWindowArgs& a_Window, const CChannelSet& a_Set) {
    CheckWindowArgs(a_Window);
    const std::uint64_t total = a_Set.Samples(), offset = static_cast<std::uint64_t>(a_Window.m_nOffset);
    const std::uint64_t count = a_Window.m_nCount ? static_cast<std::uint64_t>(*a_Window.m_nCount) : total - offset;
    if (offset >= total || count > total - offset)
        throw CCliError("the window (offset " + std::to_string(offset) + ", count " +
                        (a_Window.m_nCount ? std::to_string(count) : std::string("to end")) + ") lies outside the " +
                        std::to_string(total) + " samples of each channel");
    a_Set.RequireNoGap(offset, count);
    std::vector<NalvorBlock> pieces = WindowBlocks(count); // as estimate splits a long window
    return {offset, count, pieces.size(), std::move(pieces)};
}

struct CChannelResult {
    int m_nChannel;
    NalvorEstimate m_Est;
    std::size_t m_nBlocks = 1, m_nNoSignal = 0; // blocks combined, and those without a common signal
};

CChannelResult Combine(int a_nChannel, const std::vector<CBlockEstimate>& a_Blocks, const CChannelSet& a_Set,
                       const CWindow& a_W, std::size_t a_nFirst) {
    std::vector<NalvorEstimate> est;
    for (std::uint64_t b = 0; b < a_W.m_nBlocks; ++b) {
        const CBlockEstimate& r = a_Blocks[a_nFirst + b];
        if (!r.m_bOk)
            throw CCliError(a_Set.Describe(a_nChannel) + ", samples " + std::to_string(a_W.BlockStart(b)) + " to " +
                            std::to_string(a_W.BlockStart(b + 1) - 1) + ": " + r.m_Error);
        est.push_back(r.m_Est);
    }
    CChannelResult out{a_nChannel, {}, est.size(), 0};
    for (const NalvorEstimate& e : est)
        out.m_nNoSignal += (e.flags & NALVOR_FLAG_NO_SIGNAL) ? 1 : 0;
    if (NalvorCombineWindow(est.data(), static_cast<int>(est.size()), &out.m_Est) != 0)
        throw CCliError(a_Set.Describe(a_nChannel) + ": " + NalvorAnalysisLastError());
    return out;
}

// Why a channel's correction must not be applied, or "" when it may.
std::string InvalidReason(const CChannelResult& a_R, int a_nReference) {
    if (a_R.m_nNoSignal == 0)
        return "";
    const std::string where = a_R.m_nBlocks == 1 ? std::string()
                                                 : " in " + std::to_string(a_R.m_nNoSignal) + " of its " +
                                                       std::to_string(a_R.m_nBlocks) + " blocks";
    return "no signal common with channel " + std::to_string(a_nReference) +
           ": the correlation's peak is no higher than noise alone reaches" + where;
}

json Describe(const CChannelResult& a_R, int a_nReference, std::optional<double> a_fRate) {
    const NalvorEstimate& e = a_R.m_Est;
    const std::string invalid = InvalidReason(a_R, a_nReference);
    json out = {{"channel", a_R.m_nChannel},
                {"delay_samples", e.time},
                {"delay_seconds", a_fRate ? json(e.time / *a_fRate) : json()},
                {"phase_rad", e.phase},
                {"phase_deg", e.phase * kDegPerRad},
                {"gain", e.gain},
                {"gain_db", 20 * std::log10(e.gain)},
                {"delay_std_samples", e.time_std},
                {"phase_std_rad", e.phase_std},
                {"gain_std", e.gain_std},
                {"coherence", e.coherence},
                {"snr", e.snr},
                {"samples_used", e.samples_used},
                {"flags", FlagNames(e.flags)},
                {"period_samples", e.flags & NALVOR_FLAG_AMBIGUOUS ? json(e.period) : json()},
                {"valid", invalid.empty()},
                {"invalid_reason", invalid.empty() ? json() : json(invalid)}};
    AddFreqOffset(out, e.freq_offset, e.freq_offset_std, a_fRate);
    return out;
}

// The flags of a channel's estimate, with the period of an ambiguous one.
std::string FlagText(const NalvorEstimate& a_E) {
    std::string flags;
    for (const json& f : FlagNames(a_E.flags))
        flags += (flags.empty() ? "" : ",") + f.get<std::string>();
    if (a_E.flags & NALVOR_FLAG_AMBIGUOUS)
        flags += " (period " + FormatPeriod(a_E.period) + ")";
    return flags;
}

void PrintText(const CWindow& a_W, int a_nReference, const std::vector<CChannelResult>& a_Results) {
    std::printf("channels against channel %d over %llu samples from %llu (%llu block%s)\n", a_nReference,
                static_cast<unsigned long long>(a_W.m_nCount), static_cast<unsigned long long>(a_W.m_nOffset),
                static_cast<unsigned long long>(a_W.m_nBlocks), a_W.m_nBlocks == 1 ? "" : "s");
    std::printf("%7s %16s %10s %12s %10s %10s %10s %9s  %s\n", "channel", "delay (samples)", "+-", "phase (rad)", "+-",
                "gain", "+-", "coherence", "flags");
    for (const CChannelResult& r : a_Results) {
        const NalvorEstimate& e = r.m_Est;
        std::printf("%7d %16.9g %10.3g %12.9g %10.3g %10.7g %10.3g %9.6f  %s\n", r.m_nChannel, e.time, e.time_std,
                    e.phase, e.phase_std, e.gain, e.gain_std, e.coherence, FlagText(e).c_str());
        if (const std::string why = InvalidReason(r, a_nReference); !why.empty())
            std::printf("%7s INVALID: %s\n", "", why.c_str());
    }
}

json Describe(const CWindow& a_W, int a_nReference, std::optional<double> a_fRate,
              const std::vector<CChannelResult>& a_Results, const std::vector<CBandpassResult>& a_Bandpass) {
    json result = {{"command", "array"},       {"reference", a_nReference},
                   {"offset", a_W.m_nOffset},  {"count", a_W.m_nCount},
                   {"blocks", a_W.m_nBlocks},  {"sample_rate", a_fRate ? json(*a_fRate) : json()},
                   {"channels", json::array()}};
    for (std::size_t k = 0; k < a_Results.size(); ++k) {
        result["channels"].push_back(Describe(a_Results[k], a_nReference, a_fRate));
        if (!a_Bandpass.empty())
            result["channels"].back()["bandpass"] = DescribeBandpass(a_Bandpass[k], a_fRate);
    }
    return result;
}

void Save(const CArrayArgs& a_Args, const CChannelSet& a_Set, const CWindow& a_W,
          const std::vector<CChannelResult>& a_Results, const std::vector<CBandpassResult>& a_Bandpass) {
    nalvor_rec::CArrayCalibration cal;
    cal.m_nReference = a_Args.m_nReference;
    for (int c = 0; c < a_Set.Channels(); ++c) {
        nalvor_rec::CChannelCorrection corr;
        corr.m_nChannel = c;
        for (const CChannelResult& r : a_Results) {
            if (r.m_nChannel != c)
                continue;
            const NalvorEstimate& e = r.m_Est;
            corr = {c,
                    e.time,
                    e.phase,
                    e.gain,
                    e.time_std,
                    e.phase_std,
                    e.gain_std,
                    e.coherence,
                    FlagNames(e.flags).get<std::vector<std::string>>(),
                    InvalidReason(r, a_Args.m_nReference),
                    std::nullopt};
        }
        for (const CBandpassResult& b : a_Bandpass)
            if (b.m_nChannel == c)
                corr.m_Bandpass = BandpassCorrection(b);
        cal.m_Channels.push_back(corr);
    }
    cal.m_Recordings = a_Set.Paths();
    cal.m_nOffset = a_W.m_nOffset;
    cal.m_nCount = a_W.m_nCount;
    cal.m_fSampleRate = a_Set.SampleRate();
    cal.m_Utc = nalvor_rec::UtcNow();
    nalvor_rec::SaveArrayCalibration(a_Args.m_Save, cal);
}

} // namespace

const char* const kRecordings = "one recording of several channels, or several recordings taken as channels 0, 1, ...";

std::vector<int> OthersThan(int a_nReference, int a_nChannels) {
    std::vector<int> others;
    for (int c = 0; c < a_nChannels; ++c)
        if (c != a_nReference)
            others.push_back(c);
    return others;
}

CLI::App* DeclareArray(CLI::App& a_App, CArrayArgs& a_Args) {
    CLI::App* cmd = a_App.add_subcommand("array", "every channel against the reference channel, with uncertainties");
    AddChannelSet(cmd, kRecordings, a_Args.m_Paths, a_Args.m_Read, a_Args.m_nReference, a_Args.m_nThreads);
    AddWindow(cmd, a_Args.m_Window, "first sample of the window");
    cmd->add_option("--save", a_Args.m_Save, "write every channel's corrections to this array calibration file");
    cmd->add_option("--bandpass", a_Args.m_nBandpass,
                    "also measure every channel's response across the band in this many sub-bands (amplitude "
                    "and phase, with stds, coherence and a polynomial fit); --save records it for compensate");
    AddJson(cmd, a_Args.m_bJson);
    AddProgress(cmd, a_Args.m_bProgress, a_Args.m_bQuiet);
    return cmd;
}

int RunArray(const CArrayArgs& a_Args) {
    const unsigned threads = ThreadsOf(a_Args.m_nThreads);
    const EProgress progressMode = ProgressMode(a_Args.m_bProgress, a_Args.m_bQuiet);
    const CChannelSet set = OpenChannelSet(a_Args.m_Paths, a_Args.m_Read);
    set.RequireChannel(a_Args.m_nReference, "--reference");
    const CWindow w = WindowOf(a_Args.m_Window, set);
    if (a_Args.m_nBandpass)
        CheckBandpass(*a_Args.m_nBandpass, w.m_nCount);
    if (!a_Args.m_Save.empty())
        nalvor_rec::RequireNotAnInput(a_Args.m_Save, set.Files());
    const std::vector<int> others = OthersThan(a_Args.m_nReference, set.Channels());
    const std::size_t perChannel = static_cast<std::size_t>(w.m_nBlocks);
    std::vector<CBlockEstimate> blocks(others.size() * perChannel);
    // Progress in samples of the window, every channel's counted.
    CProgress progress(progressMode, "array", w.m_nCount * others.size());
    std::mutex progressLock;
    std::uint64_t done = 0;
    // Blocks of a long window reach millions of samples each: as many in
    // flight as the memory bound allows, not one per core.
    ParallelFor(blocks.size(), BlocksInFlight(threads, w.BlockCount(0)), [&](std::size_t a_i) {
        const std::uint64_t b = a_i % perChannel;
        blocks[a_i] =
            EstimateBlock(set, a_Args.m_nReference, others[a_i / perChannel], w.BlockStart(b), w.BlockCount(b));
        const std::lock_guard<std::mutex> lock(progressLock);
        done += w.BlockCount(b);
        progress.Update(done);
    });
    progress.Finish();
    VerifyChannelSet(set);
    std::vector<CChannelResult> results;
    for (std::size_t k = 0; k < others.size(); ++k)
        results.push_back(Combine(others[k], blocks, set, w, k * perChannel));
    const std::vector<CBandpassResult> bandpass =
        a_Args.m_nBandpass
            ? MeasureBandpass(set, a_Args.m_nReference, others, w.m_nOffset, w.m_nCount, *a_Args.m_nBandpass, threads)
            : std::vector<CBandpassResult>();
    double best = 0;
    for (const CChannelResult& r : results)
        best = std::max(best, r.m_Est.coherence);
    WarnOfLayout("array", a_Args.m_Paths, a_Args.m_Read, best);
    if (!a_Args.m_Save.empty())
        Save(a_Args, set, w, results, bandpass);
    if (a_Args.m_bJson) {
        PrintJson(Describe(w, a_Args.m_nReference, set.SampleRate(), results, bandpass));
    } else {
        PrintText(w, a_Args.m_nReference, results);
        for (const CBandpassResult& b : bandpass)
            PrintBandpassText(b);
    }
    for (const CChannelResult& r : results)
        if (const std::string why = InvalidReason(r, a_Args.m_nReference); !why.empty())
            std::fprintf(stderr, "nalvor: warning: %s is invalid: %s\n", set.Describe(r.m_nChannel).c_str(),
                         why.c_str());
    return 0;
}

} // namespace nalvor_cli
