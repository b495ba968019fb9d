// nalvor: the command-line door to the library. The subcommands parse their
// arguments here and hand them to commands.h; every number comes from the
// library.
#include "array_commands.h"
#include "cli_error.h"
#include "commands.h"
#include "demo.h"
#include "nalvor_recording.hpp"
#include "progress.h"
#include "serve_command.h"
#include "standard_output.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <new>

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
    a_pCmd->add_option("IN", a_Args.m_In, "input recording, or - for raw samples on standard input")->required();
    a_pCmd
        ->add_option("OUT", a_Args.m_Out,
                     "output recording, in the input's format (from standard input: raw, or SigMF when it ends in "
                     ".sigmf-meta); - (standard output), a FIFO, a device or a socket takes the raw samples as they "
                     "are made")
        ->required();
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

int RunDemoCommand(nalvor_demo::DemoOptions a_Options, const std::string& a_SaveDir) {
    if (!a_SaveDir.empty()) {
        std::error_code error;
        std::filesystem::create_directories(a_SaveDir, error);
        if (error)
            throw CCliError("cannot create directory '" + a_SaveDir + "': " + error.message());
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
    CLI::App *m_pEstimate = nullptr, *m_pCalibrate = nullptr, *m_pMeasure = nullptr;
    CLI::App *m_pCompensate = nullptr, *m_pShift = nullptr;
    CArrayCommandLine m_Arrays;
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
    a_Cl.m_pCompensate = cmd;
    a_Cl.m_pShift = a_App.add_subcommand("shift", "apply a delay, phase and gain to a recording");
    AddShift(a_Cl.m_pShift, a_Cl.m_Shift, "apply");
}

void DeclareDemo(CLI::App& a_App, CCommandLine& a_Cl) {
    CLI::App* cmd = a_App.add_subcommand("demo", "calibrate, measure and compensate a synthetic capture");
    cmd->add_option("--seed", a_Cl.m_Demo.m_nSeed, "random seed");
    cmd->add_option("--snr", a_Cl.m_Demo.m_fSnrDb, "signal-to-noise ratio, dB");
    cmd->add_option("--save", a_Cl.m_DemoSave, "also write the captures as SigMF recordings into this directory");
}

int Dispatch(CCommandLine& a_Cl) {
    if (const std::optional<int> code = DispatchArrayCommands(a_Cl.m_Arrays))
        return *code;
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
    if (*a_Cl.m_pCompensate)
        return RunCompensate(a_Cl.m_Compensate);
    if (*a_Cl.m_pShift)
        return RunShift(a_Cl.m_Shift);
    return RunDemoCommand(a_Cl.m_Demo, a_Cl.m_DemoSave);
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
    DeclareServe(app, cl.m_Serve);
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
        std::fprintf(stderr, "nalvor: %s (see nalvor --help)\n", e.what());
        return 2;
    }
    return Dispatch(cl);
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
