#include "serve_command.h"

#include "options.h"

#include "cli_error.h"

#if defined(NALVOR_HAVE_WEB)
#include "calibration_history.h"
#include "latest_calibration.h"
#include "page_server.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <thread>
#endif

namespace nalvor_cli {

void DeclareServe(CLI::App& a_App, CServeArgs& a_Args) {
    CLI::App* cmd = a_App.add_subcommand("serve", "show tracks and the calibration history on a page in the browser");
    cmd->add_option("TRACK", a_Args.m_Tracks,
                    "JSON of 'nalvor track --json', or - for JSON lines on standard input (e.g. from 'nalvor live "
                    "--json'), shown as they arrive");
    AddCalDb(cmd, a_Args.m_CalDb, "calibration history of 'nalvor live' to show (read only)");
    cmd->add_option("--listen", a_Args.m_Listen,
                    "HOST:PORT to listen on (default 127.0.0.1:8080: this machine only; port 0: any free one)");
    AddToken(cmd, a_Args.m_Token,
             "require this token of every request (needed off loopback); alone: a random one, printed");
    a_Args.m_pCmd = cmd;
}

#if !defined(NALVOR_HAVE_WEB)

const char* const kNoPage = "this nalvor was built without its page server (cpp-httplib, Chart.js and SQLite were "
                            "not found)";

std::optional<int> DispatchServe(const CServeArgs& a_Args) {
    if (!*a_Args.m_pCmd)
        return std::nullopt;
    throw CCliError(kNoPage);
}

std::unique_ptr<CLivePage> StartLivePage(const std::string&, const std::optional<std::string>&, const std::string&) {
    throw CCliError(kNoPage);
}

#else

namespace {

using nlohmann::json;

// Tracks of long recordings are large, but not this large.
constexpr std::uintmax_t kMaxTrackBytes = 256u << 20;
constexpr std::size_t kMaxLine = 1u << 20;

nalvor_web::CTrackDocument LoadTrack(const std::string& a_Path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(a_Path, error);
    if (error)
        throw CCliError("cannot read track '" + a_Path + "': " + error.message());
    if (size > kMaxTrackBytes)
        throw CCliError("track '" + a_Path + "' has " + std::to_string(size) + " bytes, more than the 256 MiB served");
    std::ifstream in(a_Path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof())
        throw CCliError("cannot read track '" + a_Path + "'");
    const json doc = json::parse(text.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || doc.value("command", "") != "track" || !doc.contains("channels") ||
        !doc["channels"].is_array())
        throw CCliError("'" + a_Path + "' is not the JSON of 'nalvor track --json'");
    return {std::filesystem::path(a_Path).filename().string(), doc.dump()};
}

// Lines of standard input published as they come; a line that is not a JSON
// object is passed over, saying so once.
void PublishStandardInput(nalvor_web::CEventHub& a_Hub, nalvor_web::CLatestCalibration& a_Latest) {
    std::string line;
    bool warned = false;
    while (std::getline(std::cin, line)) {
        const json doc = line.size() <= kMaxLine ? json::parse(line, nullptr, false) : json();
        if (!doc.is_object()) {
            if (!warned && !line.empty())
                std::fprintf(stderr, "nalvor: warning: a line of standard input is not a JSON object; passed over\n");
            warned = true;
            continue;
        }
        a_Latest.Note(doc);
        a_Hub.Publish(doc.dump());
    }
}

nalvor_web::CServerOptions ServerOptions(const std::string& a_Listen, const std::optional<std::string>& a_Token,
                                         const char* a_Option) {
    nalvor_web::CServerOptions options;
    try {
        options.m_Listen = nalvor_web::ParseListenAddress(a_Listen);
    } catch (const std::invalid_argument& e) {
        throw CCliError(std::string(a_Option) + ": " + e.what());
    }
    if (a_Token)
        options.m_Token = a_Token->empty() ? nalvor_web::RandomToken() : *a_Token;
    return options;
}

std::unique_ptr<nalvor_web::CPageServer> MakeServer(const nalvor_web::CServerOptions& a_Options,
                                                    nalvor_web::CPageContent a_Content) {
    try {
        return std::make_unique<nalvor_web::CPageServer>(a_Options, std::move(a_Content));
    } catch (const std::invalid_argument& e) {
        throw CCliError(e.what());
    }
}

std::function<std::string()> HistoryOf(const std::string& a_CalDb) {
    if (a_CalDb.empty())
        return nullptr;
    nalvor_web::ReadCalibrationHistory(a_CalDb, 1); // refuses an unreadable file now, not on the page
    return [a_CalDb] { return nalvor_web::ReadCalibrationHistory(a_CalDb).dump(); };
}

class CServedLivePage : public CLivePage {
public:
    CServedLivePage(const nalvor_web::CServerOptions& a_Options, const std::string& a_CalDb) {
        nalvor_web::CPageContent content;
        content.m_Title = "nalvor live";
        content.m_pLive = &m_Hub;
        // A history that does not exist yet is made by this run: shown once it does.
        content.m_History = [a_CalDb]() -> std::string {
            try {
                return nalvor_web::ReadCalibrationHistory(a_CalDb).dump();
            } catch (const std::runtime_error&) {
                return "[]";
            }
        };
        if (a_CalDb.empty())
            content.m_History = nullptr;
        content.m_CurrentCalibration = [this] { return m_Latest.CalibrationFile(); };
        m_pServer = MakeServer(a_Options, std::move(content));
        m_Thread = std::thread([this] { m_pServer->Run(); });
    }
    ~CServedLivePage() override {
        m_pServer->Stop();
        m_Thread.join();
    }
    void Line(const json& a_Line) override {
        m_Latest.Note(a_Line);
        m_Hub.Publish(a_Line.dump());
    }
    std::string Url() const override { return m_pServer->Url(); }

private:
    nalvor_web::CEventHub m_Hub;
    nalvor_web::CLatestCalibration m_Latest;
    std::unique_ptr<nalvor_web::CPageServer> m_pServer;
    std::thread m_Thread;
};

int WaitForSignal(nalvor_web::CPageServer& a_Server, const sigset_t& a_Signals) {
    int signal = 0;
    std::thread waiter([&] {
        sigwait(&a_Signals, &signal);
        a_Server.Stop();
    });
    a_Server.Run();
    // Run ends only through Stop, which only the waiter calls.
    waiter.join();
    return 128 + signal;
}

} // namespace

std::optional<int> DispatchServe(const CServeArgs& a_Args) {
    if (!*a_Args.m_pCmd)
        return std::nullopt;
    if (a_Args.m_Tracks.empty() && a_Args.m_CalDb.empty())
        throw CCliError("serve needs a TRACK, - for standard input, or --cal-db");
    nalvor_web::CPageContent content;
    auto latestOwned = std::make_shared<nalvor_web::CLatestCalibration>();
    nalvor_web::CLatestCalibration& latest = *latestOwned;
    bool fromStdin = false;
    for (const std::string& path : a_Args.m_Tracks) {
        if (path == "-") {
            fromStdin = true;
            continue;
        }
        content.m_Tracks.push_back(LoadTrack(path));
        latest.Note(json::parse(content.m_Tracks.back().m_Json));
    }
    content.m_History = HistoryOf(a_Args.m_CalDb);
    // Shared with the reader of standard input, which may outlive the server.
    auto hub = std::make_shared<nalvor_web::CEventHub>();
    if (fromStdin)
        content.m_pLive = hub.get();
    const std::string calDb = a_Args.m_CalDb;
    content.m_CurrentCalibration = [latestOwned, calDb, fromStdin] {
        if (!calDb.empty() && !fromStdin) {
            const json newest = nalvor_web::NewestCalibrationFile(calDb);
            if (!newest.is_null())
                return newest.dump(2) + "\n";
        }
        return latestOwned->CalibrationFile();
    };

    // Signals go to one thread, which stops the server; none interrupts a
    // request in the middle.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const std::unique_ptr<nalvor_web::CPageServer> server =
        MakeServer(ServerOptions(a_Args.m_Listen, a_Args.m_Token, "--listen"), std::move(content));
    std::printf("nalvor: serving %s (Ctrl-C stops)\n", server->Url().c_str());
    std::fflush(stdout);
    if (fromStdin)
        std::thread([hub, latestOwned] { PublishStandardInput(*hub, *latestOwned); }).detach();
    return WaitForSignal(*server, signals);
}

std::unique_ptr<CLivePage> StartLivePage(const std::string& a_Listen, const std::optional<std::string>& a_Token,
                                         const std::string& a_CalDb) {
    return std::make_unique<CServedLivePage>(ServerOptions(a_Listen, a_Token, "--serve"), a_CalDb);
}

#endif

} // namespace nalvor_cli
