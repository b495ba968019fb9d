// What shift and compensate share: the values to apply and their checks
// against what the library refuses, streaming a recording through the
// channels' passes into the output, and printing what was done.
#ifndef NALVOR_TOOLS_SHIFT_RUN_H
#define NALVOR_TOOLS_SHIFT_RUN_H

#include "commands.h"
#include "progress.h"
#include "stream_shift.h"

#include "nalvor_recording.hpp"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nalvor_cli {

// Delay, phase and gain to apply or remove.
struct CTpg {
    double m_fTime, m_fPhase, m_fGain;
};

// "--time 2.5": a flag with its value, for messages.
std::string Given(const char* a_Flag, double a_f);

// The values to apply: the flags', else the calibration file's (checked when
// it was read, naming its fields), else none.
CTpg Values(const CShiftArgs& a_Args, const nalvor_rec::CCalibration* a_pCal);

// Where a pass's gain came from, for messages: the flags or the file.
std::string Source(const CShiftArgs& a_Args);

// Refuses a delay that moves every input sample out of the recording.
void RequireOverlap(const CFrameSource& a_Source, double a_fTime, const std::string& a_Given);

// What the output's metadata records of the operation.
nlohmann::json Applied(const char* a_Operation, const CTpg& a_V);
std::string Comment(const char* a_Verb, const CTpg& a_V);

// Refuses, before any output is created, what the library would refuse: the
// same call on one sample fails for the same times. Returns the invalid
// edge counts, which do not depend on the length.
std::pair<int, int> CheckShift(const CTpg& a_V);

// The padding a compensation uses (the user's or the least), refused when
// too narrow or when Compensate would refuse the time.
int CheckCompensate(const CTpg& a_V, const std::optional<int>& a_nPad, const std::string& a_GainGiven);

struct CRun {
    std::uint64_t m_nFrames;
    std::size_t m_nClipped;
    int m_nChannels;
};

// Streams a_Source through a_Passes into a_Out and commits it. a_Cause
// names what sets the output's scale (the gain given), for an output its
// datatype cannot hold.
CRun Stream(CFrameSource& a_Source, const std::string& a_Out, const std::vector<CChannelPass>& a_Passes,
            EProgress a_eProgress, const char* a_What, const std::string& a_Comment, const nlohmann::json& a_Applied,
            const std::string& a_Cause);

// " of each of K channels", or "" for one.
std::string OfChannels(const CRun& a_Run);

// Where the results go: stderr when the samples go to standard output.
std::FILE* ResultsTo(const CShiftArgs& a_Args);

// With --json: what was applied, with the run's counts.
void PrintResult(const CShiftArgs& a_Args, const char* a_Command, nlohmann::json a_Applied, const CRun& a_Run);

// The options shift and compensate both have; a_What: "apply" or "remove".
void AddShift(CLI::App* a_pCmd, CShiftArgs& a_Args, const char* a_What);

} // namespace nalvor_cli

#endif
