// nalvor: the command-line door to the library. The subcommands parse their
// arguments here and hand them to commands.h; every number comes from the
// library.
#include "array_commands.h"
#include "cli_error.h"
#include "commands.h"
#include "array_demo.h"
#include "demo.h"
#include "info_command.h"
#include "suggest.h"
#include "nalvor_recording.hpp"
#include "progress.h"
#include "serve_command.h"
#include "standard_output.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace nalvor_cli;

// Offsets and counts are parsed signed so that a negative value gets a
// message of its own instead of a wrapped-around size.
struct CWindowArgs {
    long long m_nOffset = 0;
    std::optional<long long> m_nCount;
};

void ApplyWindow(const CWindowArgs& a_W, CReadRequest& a_Request) {
    if (a_W.m_nOffset < 0)
        throw CCliError("--offset must not be negative");
    if (a_W.m_nCount && *a_W.m_nCount < 1)
        throw CCliError("--count must be at least 1");
    a_Request.m_nOffset = static_cast<std::size_t>(a_W.m_nOffset);
    if (a_W.m_nCount)
        a_Request.m_nCount = static_cast<std::size_t>(*a_W.m_nCount);
}

// How raw files are read and how gaps are treated, for every reading command.
void AddReading(CLI::App* a_pCmd, CReadRequest& a_Read) {
    a_pCmd->add_option("--format", a_Read.m_Format,
                       "datatype of raw files: cf64, cf32, ci32, ci16, ci8, cu32, cu16, cu8 (16 bits and more also "
                       "_le or _be), cfile");
    a_pCmd->add_option("--rate", a_Read.m_fSampleRate, "sample rate of raw files, Hz");
    a_pCmd->add_flag("--allow-gaps", a_Read.m_bAllowGaps,
                     "read across gaps that core:global_index shows (samples lost between captures)");
    a_pCmd->add_flag("--no-verify{false}", a_Read.m_bVerify,
                     "read a SigMF recording without checking its data against the metadata's core:sha512");
}

void AddTwoPart(CLI::App* a_pCmd, CTwoPartArgs& a_Args) {
    a_pCmd->add_option("A", a_Args.m_A, "first capture (the reference path)")->required();
    a_pCmd->add_option("B", a_Args.m_B, "second capture, measured against A")->required();
    a_pCmd->add_option("--ref-length", a_Args.m_nRefLength, "samples in the reference part of A (and of B)");
    a_pCmd->add_option("--ref-length2", a_Args.m_nRefLength2, "samples in the reference part of B, if different");
    a_pCmd->add_option("--gap", a_Args.m_nGap, "samples skipped between reference and measurement part");
    a_pCmd
        ->add_option("--method", a_Args.m_Method,
                     "refined (default; measure: the calibration file's) or core (the exports' own Calibrate and "
                     "Measure)")
        ->check(CLI::IsMember({"refined", "core"}));
    AddReading(a_pCmd, a_Args.m_Read);
    a_pCmd->add_flag("--json", a_Args.m_bJson, "print the result as JSON");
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
    AddReading(a_pCmd, a_Args.m_Read);
    a_pCmd->add_option("--channels", a_Args.m_Read.m_nChannels, "interleaved channels of a raw input (default 1)");
    a_pCmd->add_flag("--json", a_Args.m_bJson, "print the result as JSON");
    AddProgress(a_pCmd, a_Args.m_bProgress, a_Args.m_bQuiet);
}

// Writes one demo capture as a pair of SigMF recordings NAME-a and NAME-b.
void SaveDemoCapture(const std::string& a_Dir, const char* a_Name, const std::vector<Ipp64fc>& a_First,
                     const std::vector<Ipp64fc>& a_Second) {
    CRecording rec;
    rec.m_Plan.m_Type = nalvor_rec::ParseSigmfDatatype("cf64_le");
    rec.m_Plan.m_Meta = nalvor_rec::NewSigmfMeta(rec.m_Plan.m_Type, std::string("nalvor demo ") + a_Name + " capture");
    rec.m_Plan.m_Meta->m_Json["global"]["core:recorder"] = "nalvor demo";
    const nlohmann::json layout = {{"operation", "demo"},
                                   {"ref_length", nalvor_demo::kDemoRefLength},
                                   {"gap", nalvor_demo::kDemoGap},
                                   {"meas_length", nalvor_demo::kDemoMeasLength}};
    const std::string comment = "reference part " + std::to_string(nalvor_demo::kDemoRefLength) + ", gap " +
                                std::to_string(nalvor_demo::kDemoGap) + ", measurement part " +
                                std::to_string(nalvor_demo::kDemoMeasLength);
    const std::string base = (std::filesystem::path(a_Dir) / a_Name).string();
    WriteOutput(base + "-a", rec, a_First, comment, layout);
    WriteOutput(base + "-b", rec, a_Second, comment, layout);
}

void CreateDirectory(const std::string& a_Dir) {
    std::error_code error;
    std::filesystem::create_directories(a_Dir, error);
    if (error)
        throw CCliError("cannot create directory '" + a_Dir + "': " + error.message());
}

// Writes DIR/array, a cf32 SigMF recording of a_nChannels channels whose
// paths the printed table gives.
int RunArrayDemo(const nalvor_demo::DemoOptions& a_Options, int a_nChannels, const std::string& a_SaveDir) {
    if (a_nChannels < 2 || a_nChannels > 64)
        throw CCliError("--array must be 2 to 64 channels");
    if (a_SaveDir.empty())
        throw CCliError("--array writes a recording: give the directory with --save DIR");
    CreateDirectory(a_SaveDir);
    CRecording rec;
    rec.m_Plan.m_Type = nalvor_rec::ParseSigmfDatatype("cf32_le");
    rec.m_Plan.m_nChannels = a_nChannels;
    rec.m_Plan.m_Meta = nalvor_rec::NewSigmfMeta(rec.m_Plan.m_Type, "nalvor demo array recording");
    nlohmann::json& global = rec.m_Plan.m_Meta->m_Json["global"];
    global["core:recorder"] = "nalvor demo";
    global["core:num_channels"] = a_nChannels;
    global["core:sample_rate"] = nalvor_demo::kArrayDemoRate;
    const std::vector<Ipp64fc> frames =
        nalvor_demo::MakeArrayRecording(a_nChannels, a_Options.m_nSeed, a_Options.m_fSnrDb);
    const std::string path = (std::filesystem::path(a_SaveDir) / "array").string();
    WriteOutput(path, rec, frames, "synthetic array, channel 0 the reference", {{"operation", "demo"}});
    nalvor_demo::PrintArrayTruth(a_nChannels, a_Options.m_fSnrDb, stdout);
    std::printf("written: %s.sigmf-meta\n", path.c_str());
    return 0;
}

int RunDemoCommand(nalvor_demo::DemoOptions a_Options, const std::string& a_SaveDir,
                   const std::optional<int>& a_nArray) {
    if (a_nArray)
        return RunArrayDemo(a_Options, *a_nArray, a_SaveDir);
    if (!a_SaveDir.empty()) {
        CreateDirectory(a_SaveDir);
        a_Options.m_SaveCapture = [a_SaveDir](const char* a_Name, const std::vector<Ipp64fc>& a_First,
                                              const std::vector<Ipp64fc>& a_Second) {
            SaveDemoCapture(a_SaveDir, a_Name, a_First, a_Second);
        };
    }
    return nalvor_demo::RunDemo(a_Options, stdout) == 0 ? 0 : 1;
}

// Every subcommand's arguments and the subcommand objects that tell which
// one was given.
struct CCommandLine {
    CEstimateArgs m_Estimate;
    CWindowArgs m_Window;
    CTwoPartArgs m_Calibrate, m_Measure;
    CShiftArgs m_Compensate, m_Shift;
    nalvor_demo::DemoOptions m_Demo;
    std::string m_DemoSave;
    std::optional<int> m_nDemoArray;
    CLI::App *m_pEstimate = nullptr, *m_pCalibrate = nullptr, *m_pMeasure = nullptr;
    CLI::App *m_pCompensate = nullptr, *m_pShift = nullptr;
    CArrayCommandLine m_Arrays;
    CInfoArgs m_Info;
    CLI::App* m_pInfo = nullptr;
    CServeArgs m_Serve;
};

void DeclareEstimate(CLI::App& a_App, CCommandLine& a_Cl) {
    CEstimateArgs& est = a_Cl.m_Estimate;
    CLI::App* cmd = a_App.add_subcommand("estimate", "delay, phase and gain of B relative to A");
    cmd->add_option("A", est.m_A, "reference recording")->required();
    cmd->add_option("B", est.m_B, "recording measured against A")->required();
    cmd->add_option("--method", est.m_Method,
                    "refined (default: the analysis library's estimate with its stds) or core (EstTimePhaseGain's "
                    "own result)")
        ->check(CLI::IsMember({"refined", "core"}));
    cmd->add_option("--iterations", est.m_nIterations,
                    "passes of the core estimate (default 3); another count selects --method core, whose stds, "
                    "coherence and flags are then null and empty (the analysis library has them for 3 passes only)");
    cmd->add_option("--offset", a_Cl.m_Window.m_nOffset, "first sample of the window, in both recordings");
    cmd->add_option("--count", a_Cl.m_Window.m_nCount, "samples in the window (default: to the end)");
    AddReading(cmd, est.m_Read);
    cmd->add_flag("--json", est.m_bJson, "print the result as JSON");
    AddProgress(cmd, est.m_bProgress, est.m_bQuiet);
    a_Cl.m_pEstimate = cmd;
}

void DeclareTwoPart(CLI::App& a_App, CCommandLine& a_Cl) {
    CLI::App* cal = a_App.add_subcommand("calibrate", "estimate on the reference and measurement parts");
    AddTwoPart(cal, a_Cl.m_Calibrate);
    cal->add_option("--save", a_Cl.m_Calibrate.m_Save, "write the result to this calibration file (JSON)");
    CTwoPartArgs& meas = a_Cl.m_Measure;
    CLI::App* cmd = a_App.add_subcommand("measure", "as calibrate, corrected by an earlier calibration");
    AddTwoPart(cmd, meas);
    cmd->add_option("--calibration", meas.m_Calibration, "calibration file from 'nalvor calibrate --save'");
    cmd->add_option("--time-corr", meas.m_fTimeCorr, "time correction, samples (overrides the file)");
    cmd->add_option("--phase-corr", meas.m_fPhaseCorr, "phase correction, radians (overrides the file)");
    cmd->add_option("--gain-corr", meas.m_fGainCorr, "gain correction factor (overrides the file)");
    a_Cl.m_pCalibrate = cal;
    a_Cl.m_pMeasure = cmd;
}

void DeclareShifts(CLI::App& a_App, CCommandLine& a_Cl) {
    CShiftArgs& comp = a_Cl.m_Compensate;
    CLI::App* cmd = a_App.add_subcommand("compensate", "remove a delay, phase and gain from a recording");
    AddShift(cmd, comp, "remove");
    cmd->add_option("--pad", comp.m_nPad, "zero padding in total (default: the least the delay needs)");
    cmd->add_option("--calibration", comp.m_Calibration,
                    "take the reference estimate from this file of calibrate --save, or every channel's from one of "
                    "array --save");
    cmd->add_flag("--allow-invalid", comp.m_bAllowInvalid,
                  "apply the entries of an array calibration that array marked invalid (no signal common with the "
                  "reference)");
    cmd->add_option("--channel", comp.m_nChannel,
                    "with an array calibration: the calibration's channel that IN holds (its first, when IN holds "
                    "several)");
    a_Cl.m_pCompensate = cmd;
    a_Cl.m_pShift = a_App.add_subcommand("shift", "apply a delay, phase and gain to a recording");
    AddShift(a_Cl.m_pShift, a_Cl.m_Shift, "apply");
}

void DeclareDemo(CLI::App& a_App, CCommandLine& a_Cl) {
    CLI::App* cmd = a_App.add_subcommand("demo", "calibrate, measure and compensate a synthetic capture");
    cmd->add_option("--seed", a_Cl.m_Demo.m_nSeed, "random seed");
    cmd->add_option("--snr", a_Cl.m_Demo.m_fSnrDb, "signal-to-noise ratio, dB");
    cmd->add_option("--save", a_Cl.m_DemoSave, "also write the captures as SigMF recordings into this directory");
    cmd->add_option("--array", a_Cl.m_nDemoArray,
                    "instead, write a synthetic K-channel array recording DIR/array (with --save DIR) and print its "
                    "paths");
}

int Dispatch(CCommandLine& a_Cl) {
    if (const std::optional<int> code = DispatchArrayCommands(a_Cl.m_Arrays))
        return *code;
    if (*a_Cl.m_pInfo)
        return RunInfo(a_Cl.m_Info);
    if (const std::optional<int> code = DispatchServe(a_Cl.m_Serve))
        return *code;
    if (*a_Cl.m_pEstimate) {
        ApplyWindow(a_Cl.m_Window, a_Cl.m_Estimate.m_Read);
        return RunEstimate(a_Cl.m_Estimate);
    }
    if (*a_Cl.m_pCalibrate)
        return RunCalibrate(a_Cl.m_Calibrate);
    if (*a_Cl.m_pMeasure)
        return RunMeasure(a_Cl.m_Measure);
    if (*a_Cl.m_pCompensate) {
        CShiftArgs& c = a_Cl.m_Compensate;
        if (c.m_Files.size() % 2 != 0)
            throw CCliError("--calibration with several recordings must have one OUT for every IN, but " +
                            std::to_string(c.m_Files.size()) + " names were given");
        c.m_In = c.m_Files[0];
        c.m_Out = c.m_Files[c.m_Files.size() / 2];
        return RunCompensate(c);
    }
    if (*a_Cl.m_pShift)
        return RunShift(a_Cl.m_Shift);
    return RunDemoCommand(a_Cl.m_Demo, a_Cl.m_DemoSave, a_Cl.m_nDemoArray);
}

// The subcommand a usage error belongs to, for the pointer to its help.
std::string g_Subcommand;

[[noreturn]] void UsageError(const std::string& a_Message) {
    const std::string help = g_Subcommand.empty() ? "nalvor --help" : "nalvor " + g_Subcommand + " --help";
    std::fprintf(stderr, "nalvor%s: %s (see %s)\n", g_Subcommand.empty() ? "" : (" " + g_Subcommand).c_str(),
                 a_Message.c_str(), help.c_str());
    std::exit(2);
}

std::string DidYouMean(const std::string& a_Given, const std::vector<std::string>& a_Names) {
    const std::string near = Nearest(a_Given, a_Names);
    return near.empty() ? std::string() : "; did you mean '" + near + "'?";
}

// Names a mistyped subcommand or long option before CLI11 parses, which
// would report a consequence instead ("a subcommand is required", "--block
// is required"), and suggests the nearest valid name.
void CheckNames(const CLI::App& a_App, int argc, char** argv) {
    std::vector<std::string> subcommands;
    for (const CLI::App* sub : a_App.get_subcommands({}))
        subcommands.push_back(sub->get_name());
    int i = 1;
    while (i < argc && argv[i][0] == '-')
        ++i;
    if (i == argc)
        return;
    const std::string word = argv[i];
    const CLI::App* sub = nullptr;
    for (const CLI::App* s : a_App.get_subcommands({}))
        if (s->get_name() == word)
            sub = s;
    if (!sub)
        UsageError("unknown subcommand '" + word + "'" + DidYouMean(word, subcommands));
    g_Subcommand = word;
    std::vector<std::string> flags;
    for (const CLI::Option* opt : sub->get_options())
        for (const std::string& name : opt->get_lnames())
            flags.push_back("--" + name);
    for (int j = i + 1; j < argc; ++j) {
        const std::string arg = argv[j];
        if (arg == "--")
            return;
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0)
            continue;
        const std::string name = arg.substr(0, arg.find('='));
        if (std::find(flags.begin(), flags.end(), name) == flags.end())
            UsageError("unknown option '" + name + "'" + DidYouMean(name, flags));
    }
}

// A missing option, or options that do not go together, is a usage error
// (as CLI11's own refusals are): exit 2, with the subcommand's help to turn
// to. A value out of its range and an option that does not fit the data (a
// block longer than the recording, a channel it lacks) are bad input: 1.
bool IsUsageError(const std::string& a_Message) {
    if (a_Message.compare(0, 2, "--") != 0)
        return false;
    for (const char* usage : {" required", "do not combine", "contradict each other", "must go with", "for every IN",
                              "must be an array calibration"})
        if (a_Message.find(usage) != std::string::npos)
            return true;
    return false;
}

int Run(int argc, char** argv) {
    CLI::App app{"nalvor: measures and corrects delay, phase and gain between IQ recordings", "nalvor"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::to_string(NALVOR_VERSION_MAJOR) + "." +
                                          std::to_string(NALVOR_VERSION_MINOR) + "." +
                                          std::to_string(NALVOR_VERSION_PATCH));
    CCommandLine cl;
    DeclareEstimate(app, cl);
    DeclareTwoPart(app, cl);
    DeclareShifts(app, cl);
    DeclareDemo(app, cl);
    DeclareArrayCommands(app, cl.m_Arrays);
    cl.m_pInfo = DeclareInfo(app, cl.m_Info);
    DeclareServe(app, cl.m_Serve);
    CheckNames(app, argc, argv);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // One line, unlike CLI11's own report, so scripts can show it as is.
        UsageError(e.what());
    }
    try {
        return Dispatch(cl);
    } catch (const CCliError& e) {
        if (IsUsageError(e.what()))
            UsageError(e.what());
        throw;
    }
}

} // namespace

int main(int argc, char** argv) {
    GuardStandardStreams();
    nalvor_rec::CleanUpOnSignals();
    try {
        return FinishStandardOutput(Run(argc, argv));
    } catch (const CCliError& e) {
        std::fprintf(stderr, "nalvor: error: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "nalvor: error: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nalvor: error: %s\n", e.what());
    }
    return 1;
}
