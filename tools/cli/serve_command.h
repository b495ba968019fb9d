// serve: the drift page for recorded tracks, a calibration history, or JSON
// lines arriving on standard input (a running receiver piped in).
#ifndef NALVOR_TOOLS_SERVE_COMMAND_H
#define NALVOR_TOOLS_SERVE_COMMAND_H

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace nalvor_cli {

struct CServeArgs {
    std::vector<std::string> m_Tracks; // files of nalvor track --json, or - for JSON lines
    std::string m_CalDb;
    std::string m_Listen = "127.0.0.1:8080";
    std::optional<std::string> m_Token; // "" asks for a random one
    CLI::App* m_pCmd = nullptr;
};

void DeclareServe(CLI::App& a_App, CServeArgs& a_Args);
// The exit status when serve was the subcommand given.
std::optional<int> DispatchServe(const CServeArgs& a_Args);

} // namespace nalvor_cli

#endif
