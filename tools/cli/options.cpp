#include "options.h"

#include "cli_error.h"
#include "parallel.h"

#include "nalvor_analysis.h"

namespace nalvor_cli {

const char* const kFormatHelp = "datatype of raw files: cf64, cf32, ci32, ci16, ci8, cu32, cu16, cu8 (16 bits and "
                                "more also _le or _be), cfile";
const char* const kFormatAsForEstimate = "datatype of raw files (as for estimate)";

void AddRawFormat(CLI::App* a_pCmd, CReadRequest& a_Read, const char* a_FormatHelp) {
    a_pCmd->add_option("--format", a_Read.m_Format, a_FormatHelp);
    a_pCmd->add_option("--rate", a_Read.m_fSampleRate, "sample rate of raw files, Hz");
}

void AddGapsAndVerify(CLI::App* a_pCmd, CReadRequest& a_Read) {
    a_pCmd->add_flag("--allow-gaps", a_Read.m_bAllowGaps,
                     "read across gaps that core:global_index shows (samples lost between captures)");
    a_pCmd->add_flag("--no-verify{false}", a_Read.m_bVerify,
                     "read a SigMF recording without checking its data against the metadata's core:sha512");
}

void AddRawChannels(CLI::App* a_pCmd, CReadRequest& a_Read, const char* a_Help) {
    a_pCmd->add_option("--channels", a_Read.m_nChannels, a_Help);
}

void AddChannelSet(CLI::App* a_pCmd, const std::string& a_RecHelp, std::vector<std::string>& a_Paths,
                   CReadRequest& a_Read, int& a_nReference, std::optional<int>& a_nThreads) {
    a_pCmd->add_option("REC", a_Paths, a_RecHelp)->required();
    a_pCmd->add_option("--reference", a_nReference, "channel the others are measured against (default 0)");
    AddRawFormat(a_pCmd, a_Read, kFormatAsForEstimate);
    AddRawChannels(a_pCmd, a_Read, "interleaved channels of each raw file (default 1)");
    AddGapsAndVerify(a_pCmd, a_Read);
    AddThreads(a_pCmd, a_nThreads);
}

CLI::Option* AddJson(CLI::App* a_pCmd, bool& a_bJson, const char* a_Help) {
    return a_pCmd->add_flag("--json", a_bJson, a_Help);
}

void AddMethod(CLI::App* a_pCmd, std::string& a_Method, const char* a_Help) {
    a_pCmd->add_option("--method", a_Method, a_Help)->check(CLI::IsMember({"refined", "core"}));
}

void AddThreads(CLI::App* a_pCmd, std::optional<int>& a_nThreads) {
    a_pCmd->add_option("--threads", a_nThreads, "threads to estimate on (default: the processor's)");
}

unsigned ThreadsOf(const std::optional<int>& a_nThreads) {
    if (!a_nThreads)
        return DefaultThreads();
    if (*a_nThreads < 1)
        throw CCliError("--threads " + std::to_string(*a_nThreads) + ": at least 1 thread is needed");
    return static_cast<unsigned>(*a_nThreads);
}

void AddWindow(CLI::App* a_pCmd, CWindowArgs& a_Window, const char* a_OffsetHelp) {
    a_pCmd->add_option("--offset", a_Window.m_nOffset, a_OffsetHelp);
    a_pCmd->add_option("--count", a_Window.m_nCount, "samples in the window (default: to the end)");
}

void CheckWindowArgs(const CWindowArgs& a_Window) {
    if (a_Window.m_nOffset < 0)
        throw CCliError("--offset must not be negative");
    if (a_Window.m_nCount && *a_Window.m_nCount < 1)
        throw CCliError("--count must be at least 1");
}

void AddBlocking(CLI::App* a_pCmd, long long& a_nBlock, std::optional<long long>& a_nHop) {
    a_pCmd->add_option("--block", a_nBlock, "samples in each block")->required();
    a_pCmd->add_option("--hop", a_nHop, "samples from one block's start to the next (default: --block)");
}

void CheckLeastBlock(long long a_nBlock, const std::string& a_Note) {
    if (a_nBlock < NALVOR_LEAST_BLOCK)
        throw CCliError("--block " + std::to_string(a_nBlock) + " is below " + std::to_string(NALVOR_LEAST_BLOCK) +
                        " samples, the shortest block the estimate measures its coherence and stds on" + a_Note);
}

CLI::Option* AddCalDb(CLI::App* a_pCmd, std::string& a_Path, const char* a_Help) {
    return a_pCmd->add_option("--cal-db", a_Path, a_Help);
}

void AddToken(CLI::App* a_pCmd, std::optional<std::string>& a_Token, const char* a_Help) {
    a_pCmd->add_option("--token", a_Token, a_Help)->expected(0, 1);
}

} // namespace nalvor_cli
