// array and track: every channel of an array against a reference channel,
// over one window (array) or block by block over the whole recording (track).
#ifndef NALVOR_TOOLS_ARRAY_COMMANDS_H
#define NALVOR_TOOLS_ARRAY_COMMANDS_H

#include "cli_recording.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace nalvor_cli {

struct CArrayArgs {
    std::vector<std::string> m_Paths;
    CReadRequest m_Read; // format, rate, channels, gaps
    int m_nReference = 0;
    long long m_nOffset = 0;
    std::optional<long long> m_nCount;
    std::optional<int> m_nThreads;
    std::string m_Save;
    std::optional<int> m_nBandpass; // sub-bands of the response across the band
    bool m_bJson = false;
    bool m_bProgress = false, m_bQuiet = false; // progress.h
};

struct CTrackArgs {
    std::vector<std::string> m_Paths;
    CReadRequest m_Read;
    int m_nReference = 0;
    long long m_nBlock = 0;
    std::optional<long long> m_nHop;
    std::optional<int> m_nThreads;
    bool m_bJson = false, m_bCsv = false;
    bool m_bProgress = false, m_bQuiet = false; // progress.h
};

int RunArray(const CArrayArgs& a_Args);
int RunTrack(const CTrackArgs& a_Args);

// The two subcommands on the command line, and which was given.
struct CArrayCommandLine {
    CArrayArgs m_Array;
    CTrackArgs m_Track;
    CLI::App *m_pArray = nullptr, *m_pTrack = nullptr;
};

void DeclareArrayCommands(CLI::App& a_App, CArrayCommandLine& a_Cl);
// The exit code of the one given, or nothing when neither was.
std::optional<int> DispatchArrayCommands(const CArrayCommandLine& a_Cl);

// Checks --threads (at least 1) and gives the default when absent.
unsigned ThreadsOf(const std::optional<int>& a_nThreads);

} // namespace nalvor_cli

#endif
