// nalvor: the command-line door to the library. Each subcommand declares its
// options in its own file; here they are parsed, the one given is run, and
// its refusals become the exit code and the message. Every number comes
// from the library.
#include "array_commands.h"
#include "cli_error.h"
#include "commands.h"
#include "info_command.h"
#include "suggest.h"
#include "nalvor_recording.hpp"
#include "progress.h"
#include "serve_command.h"
#include "standard_output.h"
#ifdef NALVOR_LIVE
#include "live_commands.h"
#endif

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace nalvor_cli;

// Every subcommand's arguments and the subcommand objects that tell which
// one was given.
struct CCommandLine {
    CEstimateArgs m_Estimate;
    CTwoPartArgs m_Calibrate, m_Measure;
    CShiftArgs m_Compensate, m_Shift;
    CDemoArgs m_Demo;
    CLI::App *m_pEstimate = nullptr, *m_pCalibrate = nullptr, *m_pMeasure = nullptr;
    CLI::App *m_pCompensate = nullptr, *m_pShift = nullptr;
    CArrayArgs m_Array;
    CTrackArgs m_Track;
    CLI::App *m_pArray = nullptr, *m_pTrack = nullptr;
    CInfoArgs m_Info;
    CLI::App* m_pInfo = nullptr;
    CServeArgs m_Serve;
#ifdef NALVOR_LIVE
    CLiveArgs m_Live;
    CLI::App* m_pLive = nullptr;
    CCalCommandLine m_Cal;
#endif
};

void Declare(CLI::App& a_App, CCommandLine& a_Cl) {
    a_Cl.m_pEstimate = DeclareEstimate(a_App, a_Cl.m_Estimate);
    a_Cl.m_pCalibrate = DeclareCalibrate(a_App, a_Cl.m_Calibrate);
    a_Cl.m_pMeasure = DeclareMeasure(a_App, a_Cl.m_Measure);
    a_Cl.m_pCompensate = DeclareCompensate(a_App, a_Cl.m_Compensate);
    a_Cl.m_pShift = DeclareShift(a_App, a_Cl.m_Shift);
    DeclareDemo(a_App, a_Cl.m_Demo);
    a_Cl.m_pArray = DeclareArray(a_App, a_Cl.m_Array);
    a_Cl.m_pTrack = DeclareTrack(a_App, a_Cl.m_Track);
    a_Cl.m_pInfo = DeclareInfo(a_App, a_Cl.m_Info);
    DeclareServe(a_App, a_Cl.m_Serve);
#ifdef NALVOR_LIVE
    a_Cl.m_pLive = DeclareLive(a_App, a_Cl.m_Live);
    DeclareCal(a_App, a_Cl.m_Cal);
#endif
}

int Dispatch(CCommandLine& a_Cl) {
    if (*a_Cl.m_pArray)
        return RunArray(a_Cl.m_Array);
    if (*a_Cl.m_pTrack)
        return RunTrack(a_Cl.m_Track);
    if (*a_Cl.m_pInfo)
        return RunInfo(a_Cl.m_Info);
    if (const std::optional<int> code = DispatchServe(a_Cl.m_Serve))
        return *code;
#ifdef NALVOR_LIVE
    if (*a_Cl.m_pLive)
        return RunLive(a_Cl.m_Live);
    if (*a_Cl.m_Cal.m_pCal)
        return RunCal(a_Cl.m_Cal);
#endif
    if (*a_Cl.m_pEstimate)
        return RunEstimate(a_Cl.m_Estimate);
    if (*a_Cl.m_pCalibrate)
        return RunCalibrate(a_Cl.m_Calibrate);
    if (*a_Cl.m_pMeasure)
        return RunMeasure(a_Cl.m_Measure);
    if (*a_Cl.m_pCompensate)
        return RunCompensate(a_Cl.m_Compensate);
    if (*a_Cl.m_pShift)
        return RunShift(a_Cl.m_Shift);
    return RunDemoCommand(a_Cl.m_Demo);
}

// The subcommand a usage error belongs to, for the pointer to its help.
std::string g_Subcommand;

[[noreturn]] void UsageError(const std::string& a_Message) {
    const std::string help = g_Subcommand.empty() ? "nalvor --help" : "nalvor " + g_Subcommand + " --help";
    std::fprintf(stderr, "nalvor%s: %s (see %s)\n", g_Subcommand.empty() ? "" : (" " + g_Subcommand).c_str(),
                 a_Message.c_str(), help.c_str());
    std::exit(2);
}

std::string DidYouMean(const std::string& a_Given, const std::vector<std::string>& a_Names) {
    const std::string near = Nearest(a_Given, a_Names);
    return near.empty() ? std::string() : "; did you mean '" + near + "'?";
}

// Names a mistyped subcommand or long option before CLI11 parses, which
// would report a consequence instead ("a subcommand is required", "--block
// is required"), and suggests the nearest valid name.
void CheckNames(const CLI::App& a_App, int argc, char** argv) {
    std::vector<std::string> subcommands;
    for (const CLI::App* sub : a_App.get_subcommands({}))
        subcommands.push_back(sub->get_name());
    int i = 1;
    while (i < argc && argv[i][0] == '-')
        ++i;
    if (i == argc)
        return;
    const std::string word = argv[i];
    const CLI::App* sub = nullptr;
    for (const CLI::App* s : a_App.get_subcommands({}))
        if (s->get_name() == word)
            sub = s;
    if (!sub)
        UsageError("unknown subcommand '" + word + "'" + DidYouMean(word, subcommands));
    g_Subcommand = word;
    // The options of the subcommand and of those nested in it (cal list, ...).
    std::vector<std::string> flags;
    std::vector<const CLI::App*> apps{sub};
    for (std::size_t k = 0; k < apps.size(); ++k) {
        for (const CLI::Option* opt : apps[k]->get_options())
            for (const std::string& name : opt->get_lnames())
                flags.push_back("--" + name);
        for (const CLI::App* nested : apps[k]->get_subcommands({}))
            apps.push_back(nested);
    }
    for (int j = i + 1; j < argc; ++j) {
        const std::string arg = argv[j];
        if (arg == "--")
            return;
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0)
            continue;
        const std::string name = arg.substr(0, arg.find('='));
        if (std::find(flags.begin(), flags.end(), name) == flags.end())
            UsageError("unknown option '" + name + "'" + DidYouMean(name, flags));
    }
}

int Run(int argc, char** argv) {
    CLI::App app{"nalvor: measures and corrects delay, phase and gain between IQ recordings", "nalvor"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::to_string(NALVOR_VERSION_MAJOR) + "." +
                                          std::to_string(NALVOR_VERSION_MINOR) + "." +
                                          std::to_string(NALVOR_VERSION_PATCH));
    CCommandLine cl;
    Declare(app, cl);
    CheckNames(app, argc, argv);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // One line, unlike CLI11's own report, so scripts can show it as is.
        UsageError(e.what());
    }
    // A missing option, or options that do not go together, is a usage
    // error as CLI11's own refusals are (exit 2, the subcommand's help to
    // turn to); a value out of its range or an option that does not fit the
    // data is bad input (1), thrown as CCliError.
    try {
        return Dispatch(cl);
    } catch (const CUsageError& e) {
        UsageError(e.what());
    }
}

} // namespace

int main(int argc, char** argv) {
    GuardStandardStreams();
    nalvor_rec::CleanUpOnSignals();
    try {
        return FinishStandardOutput(Run(argc, argv));
    } catch (const CCliError& e) {
        std::fprintf(stderr, "nalvor: error: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "nalvor: error: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nalvor: error: %s\n", e.what());
    }
    return 1;
}
