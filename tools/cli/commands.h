// The subcommands of the nalvor tool on one or two recordings, each in its
// own file (<name>_command.cpp) with its options, its run and its printing.
// Each reads its inputs, checks what the library would reject with a
// message of its own, calls the estimate or export it stands for, prints the
// result as text or JSON and returns the process exit code. Problems are
// reported by throwing CCliError (bad input) or CUsageError (cli_error.h).
#ifndef NALVOR_TOOLS_COMMANDS_H
#define NALVOR_TOOLS_COMMANDS_H

#include "cli_recording.h"
#include "options.h"
#include "progress.h"

#include "demo.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace nalvor_cli {

struct CEstimateArgs {
    std::string m_A, m_B;
    CReadRequest m_Read; // format, rate and gaps; its window from m_Window
    CWindowArgs m_Window;
    int m_nIterations = 3;
    std::string m_Method; // --method; empty: refined, or core for another pass count
    bool m_bJson = false;
    bool m_bProgress = false, m_bQuiet = false; // progress.h
};

// Calibrate and Measure: two-part captures.
struct CTwoPartArgs {
    std::string m_A, m_B;
    CReadRequest m_Read; // format, rate and gaps; the window is the whole file
    std::optional<int> m_nRefLength, m_nRefLength2, m_nGap;
    std::string m_Save;        // calibrate: calibration file to write
    std::string m_Calibration; // measure: calibration file to read
    std::optional<double> m_fTimeCorr, m_fPhaseCorr, m_fGainCorr;
    std::string m_Method; // --method; empty: refined (measure: the calibration file's)
    bool m_bJson = false;
};

// Shift and Compensate: one recording in, one out.
struct CShiftArgs {
    std::string m_In, m_Out;
    CReadRequest m_Read; // format, rate and gaps; the window is the whole file
    std::optional<double> m_fTime, m_fPhase, m_fGain;
    std::optional<int> m_nPad;
    std::string m_Calibration;    // compensate: a calibration or array calibration file
    bool m_bAllowInvalid = false; // compensate: apply array calibration entries marked invalid
    // compensate: IN OUT, or IN... OUT... (one output per input) with an
    // array calibration; m_In and m_Out are the first pair.
    std::vector<std::string> m_Files;
    std::optional<int> m_nChannel; // compensate --channel: the calibration's channel of IN's first
    bool m_bJson = false;
    bool m_bProgress = false, m_bQuiet = false; // progress.h
};

struct CDemoArgs {
    nalvor_demo::DemoOptions m_Options;
    std::string m_Save;          // directory the captures are written to
    std::optional<int> m_nArray; // channels of a synthetic array recording instead
};

// Each declares its subcommand on a_App, its options filling a_Args.
CLI::App* DeclareEstimate(CLI::App& a_App, CEstimateArgs& a_Args);
CLI::App* DeclareCalibrate(CLI::App& a_App, CTwoPartArgs& a_Args);
CLI::App* DeclareMeasure(CLI::App& a_App, CTwoPartArgs& a_Args);
CLI::App* DeclareCompensate(CLI::App& a_App, CShiftArgs& a_Args);
CLI::App* DeclareShift(CLI::App& a_App, CShiftArgs& a_Args);
CLI::App* DeclareDemo(CLI::App& a_App, CDemoArgs& a_Args);

int RunEstimate(const CEstimateArgs& a_Args);
int RunCalibrate(const CTwoPartArgs& a_Args);
int RunMeasure(const CTwoPartArgs& a_Args);
int RunShift(const CShiftArgs& a_Args);
// IN OUT from m_Files (or IN... OUT... with an array calibration).
int RunCompensate(const CShiftArgs& a_Args);
int RunDemoCommand(const CDemoArgs& a_Args);

} // namespace nalvor_cli

#endif
