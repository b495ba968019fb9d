// The command lines of array and track.
#include "array_commands.h"

#include "cli_error.h"
#include "parallel.h"
#include "progress.h"

namespace nalvor_cli {
namespace {

constexpr const char* kRecordings =
    "one recording of several channels, or several recordings taken as channels 0, 1, ...";

void AddChannels(CLI::App* a_pCmd, const std::string& a_RecHelp, std::vector<std::string>& a_Paths,
                 CReadRequest& a_Read, int& a_nReference, std::optional<int>& a_nThreads) {
    a_pCmd->add_option("REC", a_Paths, a_RecHelp)->required();
    a_pCmd->add_option("--reference", a_nReference, "channel the others are measured against (default 0)");
    a_pCmd->add_option("--format", a_Read.m_Format, "datatype of raw files (as for estimate)");
    a_pCmd->add_option("--rate", a_Read.m_fSampleRate, "sample rate of raw files, Hz");
    a_pCmd->add_option("--channels", a_Read.m_nChannels, "interleaved channels of each raw file (default 1)");
    a_pCmd->add_flag("--allow-gaps", a_Read.m_bAllowGaps,
                     "read across gaps that core:global_index shows (samples lost between captures)");
    a_pCmd->add_flag("--no-verify{false}", a_Read.m_bVerify,
                     "read a SigMF recording without checking its data against the metadata's core:sha512");
    a_pCmd->add_option("--threads", a_nThreads, "threads to estimate on (default: the processor's)");
}

} // namespace

unsigned ThreadsOf(const std::optional<int>& a_nThreads) {
    if (!a_nThreads)
        return DefaultThreads();
    if (*a_nThreads < 1)
        throw CCliError("--threads " + std::to_string(*a_nThreads) + ": at least 1 thread is needed");
    return static_cast<unsigned>(*a_nThreads);
}

void DeclareArrayCommands(CLI::App& a_App, CArrayCommandLine& a_Cl) {
    CArrayArgs& a = a_Cl.m_Array;
    CLI::App* array = a_App.add_subcommand("array", "every channel against the reference channel, with uncertainties");
    AddChannels(array, kRecordings, a.m_Paths, a.m_Read, a.m_nReference, a.m_nThreads);
    array->add_option("--offset", a.m_nOffset, "first sample of the window");
    array->add_option("--count", a.m_nCount, "samples in the window (default: to the end)");
    array->add_option("--save", a.m_Save, "write every channel's corrections to this array calibration file");
    array->add_option("--bandpass", a.m_nBandpass,
                      "also measure every channel's response across the band in this many sub-bands (amplitude "
                      "and phase, with stds, coherence and a polynomial fit); --save records it for compensate");
    array->add_flag("--json", a.m_bJson, "print the result as JSON");
    AddProgress(array, a.m_bProgress, a.m_bQuiet);
    CTrackArgs& t = a_Cl.m_Track;
    CLI::App* track = a_App.add_subcommand("track", "every channel against the reference, block by block, with drift");
    AddChannels(track, std::string(kRecordings) + "; - for raw frames on standard input, with --format and --channels",
                t.m_Paths, t.m_Read, t.m_nReference, t.m_nThreads);
    track->add_option("--block", t.m_nBlock, "samples in each block")->required();
    track->add_option("--hop", t.m_nHop, "samples from one block's start to the next (default: --block)");
    CLI::Option* json = track->add_flag("--json", t.m_bJson, "print every block and the summary as JSON");
    track->add_flag("--csv", t.m_bCsv, "print one CSV row per channel and block")->excludes(json);
    AddProgress(track, t.m_bProgress, t.m_bQuiet);
    a_Cl.m_pArray = array;
    a_Cl.m_pTrack = track;
}

std::optional<int> DispatchArrayCommands(const CArrayCommandLine& a_Cl) {
    if (*a_Cl.m_pArray)
        return RunArray(a_Cl.m_Array);
    if (*a_Cl.m_pTrack)
        return RunTrack(a_Cl.m_Track);
    return std::nullopt;
}

} // namespace nalvor_cli
