// The options that several commands share, each declared here once with its
// help and, where it has one, the check of its value, so that a command
// line reads the same and refuses the same wherever the option appears.
#ifndef NALVOR_TOOLS_OPTIONS_H
#define NALVOR_TOOLS_OPTIONS_H

#include "cli_recording.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace nalvor_cli {

// Help of --format where it is first explained, and where it refers to it.
extern const char* const kFormatHelp;
extern const char* const kFormatAsForEstimate;

// --format and --rate: how raw files are read.
void AddRawFormat(CLI::App* a_pCmd, CReadRequest& a_Read, const char* a_FormatHelp);
// --allow-gaps and --no-verify.
void AddGapsAndVerify(CLI::App* a_pCmd, CReadRequest& a_Read);
// --channels: interleaved channels of raw files.
void AddRawChannels(CLI::App* a_pCmd, CReadRequest& a_Read, const char* a_Help);

// REC, --reference, the raw files' --format, --rate and --channels, gaps,
// --no-verify and --threads: the channel set of array and track.
void AddChannelSet(CLI::App* a_pCmd, const std::string& a_RecHelp, std::vector<std::string>& a_Paths,
                   CReadRequest& a_Read, int& a_nReference, std::optional<int>& a_nThreads);

// --json; the flag, for options that exclude it.
CLI::Option* AddJson(CLI::App* a_pCmd, bool& a_bJson, const char* a_Help = "print the result as JSON");

// --method refined|core.
void AddMethod(CLI::App* a_pCmd, std::string& a_Method, const char* a_Help);

// --threads, and its value: at least 1, the processor's by default.
void AddThreads(CLI::App* a_pCmd, std::optional<int>& a_nThreads);
unsigned ThreadsOf(const std::optional<int>& a_nThreads);

// --offset and --count of a window. Parsed signed so that a negative value
// gets a message of its own instead of a wrapped-around size.
struct CWindowArgs {
    long long m_nOffset = 0;
    std::optional<long long> m_nCount;
};
void AddWindow(CLI::App* a_pCmd, CWindowArgs& a_Window, const char* a_OffsetHelp);
// Refuses a negative offset and an empty count.
void CheckWindowArgs(const CWindowArgs& a_Window);

// --block (required) and --hop of the commands that go block by block.
void AddBlocking(CLI::App* a_pCmd, long long& a_nBlock, std::optional<long long>& a_nHop);
// Refuses a --block shorter than the shortest block with stds (the analysis
// library measures the coherence behind every std on NALVOR_LEAST_BLOCK
// samples at least); a_Note ends the message.
void CheckLeastBlock(long long a_nBlock, const std::string& a_Note);

// --cal-db: the calibration history of nalvor live.
CLI::Option* AddCalDb(CLI::App* a_pCmd, std::string& a_Path,
                      const char* a_Help = "calibration history (default: $XDG_DATA_HOME/nalvor/calibrations.sqlite)");

// --token of the page server: a token, or alone ("") for a random one.
void AddToken(CLI::App* a_pCmd, std::optional<std::string>& a_Token, const char* a_Help);

} // namespace nalvor_cli

#endif
