// info: what a recording holds, before anything is estimated from it.
#ifndef NALVOR_TOOLS_INFO_COMMAND_H
#define NALVOR_TOOLS_INFO_COMMAND_H

#include "cli_recording.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace nalvor_cli {

struct CInfoArgs {
    std::vector<std::string> m_Paths;
    CReadRequest m_Read; // format, rate, channels of raw files
    bool m_bJson = false;
};

CLI::App* DeclareInfo(CLI::App& a_App, CInfoArgs& a_Args);
int RunInfo(const CInfoArgs& a_Args);

} // namespace nalvor_cli

#endif
