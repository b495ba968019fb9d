// serve: the drift page for recorded tracks, a calibration history, or JSON
// lines arriving on standard input (a running receiver piped in).
#ifndef NALVOR_TOOLS_SERVE_COMMAND_H
#define NALVOR_TOOLS_SERVE_COMMAND_H

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <memory>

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

// The drift page of a running receiver: every line handed to Line is
// published to the pages watching, without waiting for any of them.
class CLivePage {
public:
    virtual ~CLivePage() = default;
    virtual void Line(const nlohmann::json& a_Line) = 0;
    virtual std::string Url() const = 0;
};

// Listens at a_Listen (HOST:PORT) and serves until the result is destroyed;
// a_CalDb ("" for none) is the history shown beside the stream.
std::unique_ptr<CLivePage> StartLivePage(const std::string& a_Listen, const std::optional<std::string>& a_Token,
                                         const std::string& a_CalDb);
// The exit status when serve was the subcommand given.
std::optional<int> DispatchServe(const CServeArgs& a_Args);

} // namespace nalvor_cli

#endif
