// array and track: every channel of an array against a reference channel,
// over one window (array_command.cpp) or block by block over the whole
// recording (track_command.cpp).
#ifndef NALVOR_TOOLS_ARRAY_COMMANDS_H
#define NALVOR_TOOLS_ARRAY_COMMANDS_H

#include "cli_recording.h"
#include "options.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace nalvor_cli {

struct CArrayArgs {
    std::vector<std::string> m_Paths;
    CReadRequest m_Read; // format, rate, channels, gaps
    int m_nReference = 0;
    CWindowArgs m_Window;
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

CLI::App* DeclareArray(CLI::App& a_App, CArrayArgs& a_Args);
CLI::App* DeclareTrack(CLI::App& a_App, CTrackArgs& a_Args);
int RunArray(const CArrayArgs& a_Args);
int RunTrack(const CTrackArgs& a_Args);

// What REC of array and track holds.
extern const char* const kRecordings;

// The channels other than the reference, in order.
std::vector<int> OthersThan(int a_nReference, int a_nChannels);

} // namespace nalvor_cli

#endif
