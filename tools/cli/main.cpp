// nalvor: the command-line door to the library. The subcommands parse their
// arguments here and hand them to commands.h; every number comes from the
// library.
#include "cli_error.h"
#include "commands.h"
#include "demo.h"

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

void AddFormat(CLI::App* a_pCmd, std::string& a_Format) {
    a_pCmd->add_option("--format", a_Format, "sample format of raw files: cf64, cf32, ci16 or ci8");
}

void AddTwoPart(CLI::App* a_pCmd, CTwoPartArgs& a_Args) {
    a_pCmd->add_option("A", a_Args.m_A, "first capture (the reference path)")->required();
    a_pCmd->add_option("B", a_Args.m_B, "second capture, measured against A")->required();
    a_pCmd->add_option("--ref-length", a_Args.m_nRefLength, "samples in the reference part of A (and of B)");
    a_pCmd->add_option("--ref-length2", a_Args.m_nRefLength2, "samples in the reference part of B, if different");
    a_pCmd->add_option("--gap", a_Args.m_nGap, "samples skipped between reference and measurement part");
    AddFormat(a_pCmd, a_Args.m_Format);
    a_pCmd->add_flag("--json", a_Args.m_bJson, "print the result as JSON");
}

void AddShift(CLI::App* a_pCmd, CShiftArgs& a_Args, const char* a_What) {
    a_pCmd->add_option("IN", a_Args.m_In, "input recording")->required();
    a_pCmd->add_option("OUT", a_Args.m_Out, "output recording, in the input's format")->required();
    a_pCmd->add_option("--time", a_Args.m_fTime, std::string("delay to ") + a_What + ", samples");
    a_pCmd->add_option("--phase", a_Args.m_fPhase, std::string("phase to ") + a_What + ", radians");
    a_pCmd->add_option("--gain", a_Args.m_fGain, std::string("linear gain to ") + a_What);
    AddFormat(a_pCmd, a_Args.m_Format);
    a_pCmd->add_flag("--json", a_Args.m_bJson, "print the result as JSON");
}

// Writes one demo capture as a pair of SigMF recordings NAME-a and NAME-b.
void SaveDemoCapture(const std::string& a_Dir, const char* a_Name, const std::vector<Ipp64fc>& a_First,
                     const std::vector<Ipp64fc>& a_Second) {
    CRecording rec;
    rec.m_bSigmf = true;
    rec.m_Meta = {{"global",
                   {{"core:datatype", "cf64_le"},
                    {"core:version", "1.0.0"},
                    {"core:recorder", "nalvor demo"},
                    {"core:description", std::string("nalvor demo ") + a_Name + " capture"}}},
                  {"captures", nlohmann::json::array({{{"core:sample_start", 0}}})},
                  {"annotations", nlohmann::json::array()}};
    const nlohmann::json layout = {{"operation", "demo"},
                                   {"ref_length", nalvor_demo::kDemoRefLength},
                                   {"gap", nalvor_demo::kDemoGap},
                                   {"meas_length", nalvor_demo::kDemoMeasLength}};
    const std::string comment = "reference part " + std::to_string(nalvor_demo::kDemoRefLength) + ", gap " +
                                std::to_string(nalvor_demo::kDemoGap) + ", measurement part " +
                                std::to_string(nalvor_demo::kDemoMeasLength);
    const std::string base = (std::filesystem::path(a_Dir) / a_Name).string();
    WriteRecording(base + "-a", rec, a_First, comment, layout);
    WriteRecording(base + "-b", rec, a_Second, comment, layout);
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

int Run(int argc, char** argv) {
    CLI::App app{"nalvor: measures and corrects delay, phase and gain between IQ recordings", "nalvor"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::to_string(NALVOR_VERSION_MAJOR) + "." +
                                          std::to_string(NALVOR_VERSION_MINOR) + "." +
                                          std::to_string(NALVOR_VERSION_PATCH));

    CEstimateArgs est;
    CWindowArgs window;
    CLI::App* estimate = app.add_subcommand("estimate", "delay, phase and gain of B relative to A");
    estimate->add_option("A", est.m_A, "reference recording")->required();
    estimate->add_option("B", est.m_B, "recording measured against A")->required();
    estimate->add_option("--iterations", est.m_nIterations, "refinement passes (default 3)");
    estimate->add_option("--offset", window.m_nOffset, "first sample of the window, in both recordings");
    estimate->add_option("--count", window.m_nCount, "samples in the window (default: to the end)");
    AddFormat(estimate, est.m_Read.m_Format);
    estimate->add_flag("--json", est.m_bJson, "print the result as JSON");

    CTwoPartArgs cal, meas;
    CLI::App* calibrate = app.add_subcommand("calibrate", "estimate on the reference and measurement parts");
    AddTwoPart(calibrate, cal);
    calibrate->add_option("--save", cal.m_Save, "write the result to this calibration file (JSON)");
    CLI::App* measure = app.add_subcommand("measure", "as calibrate, corrected by an earlier calibration");
    AddTwoPart(measure, meas);
    measure->add_option("--calibration", meas.m_Calibration, "calibration file from 'nalvor calibrate --save'");
    measure->add_option("--time-corr", meas.m_fTimeCorr, "time correction, samples (overrides the file)");
    measure->add_option("--phase-corr", meas.m_fPhaseCorr, "phase correction, radians (overrides the file)");
    measure->add_option("--gain-corr", meas.m_fGainCorr, "gain correction factor (overrides the file)");

    CShiftArgs comp, shift;
    CLI::App* compensate = app.add_subcommand("compensate", "remove a delay, phase and gain from a recording");
    AddShift(compensate, comp, "remove");
    compensate->add_option("--pad", comp.m_nPad, "zero padding in total (default: the least the delay needs)");
    compensate->add_option("--calibration", comp.m_Calibration, "take the reference estimate from this file");
    CLI::App* shifter = app.add_subcommand("shift", "apply a delay, phase and gain to a recording");
    AddShift(shifter, shift, "apply");

    nalvor_demo::DemoOptions demoOptions;
    std::string demoSave;
    CLI::App* demo = app.add_subcommand("demo", "calibrate, measure and compensate a synthetic capture");
    demo->add_option("--seed", demoOptions.m_nSeed, "random seed");
    demo->add_option("--snr", demoOptions.m_fSnrDb, "signal-to-noise ratio, dB");
    demo->add_option("--save", demoSave, "also write the captures as SigMF recordings into this directory");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "nalvor: %s (see nalvor --help)\n", e.what());
        return 2;
    }
    if (*estimate) {
        ApplyWindow(window, est.m_Read);
        return RunEstimate(est);
    }
    if (*calibrate)
        return RunCalibrate(cal);
    if (*measure)
        return RunMeasure(meas);
    if (*compensate)
        return RunCompensate(comp);
    if (*shifter)
        return RunShift(shift);
    return RunDemoCommand(demoOptions, demoSave);
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const CCliError& e) {
        std::fprintf(stderr, "nalvor: error: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "nalvor: error: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nalvor: error: %s\n", e.what());
    }
    return 1;
}
