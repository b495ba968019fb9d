// The command lines of live and cal.
#include "live_commands.h"

#include <cmath>
#include <string>
#include <vector>

namespace nalvor_cli {
namespace {

void AddDb(CLI::App* a_pCmd, CCalArgs& a_Args) {
    a_pCmd->add_option("--cal-db", a_Args.m_CalDb,
                       "calibration history (default: $XDG_DATA_HOME/nalvor/calibrations.sqlite)");
    a_pCmd->add_flag("--json", a_Args.m_bJson, "print the result as JSON");
}

std::vector<double> ParseFrequencies(const std::string& a_Text) {
    std::vector<double> out;
    std::size_t from = 0;
    while (from <= a_Text.size()) {
        const std::size_t comma = std::min(a_Text.find(',', from), a_Text.size());
        const std::string item = a_Text.substr(from, comma - from);
        std::size_t used = 0;
        double f = 0;
        try {
            f = std::stod(item, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (item.empty() || used != item.size() || !std::isfinite(f) || f < 0)
            throw CLI::ValidationError("--freq", "'" + item + "' is not a frequency in Hz");
        out.push_back(f);
        from = comma + 1;
    }
    return out;
}

void DeclareLive(CLI::App& a_App, CLiveCommandLine& a_Cl) {
    CLiveArgs& a = a_Cl.m_Live;
    CLI::App* cmd = a_App.add_subcommand("live", "track every channel of a running SoapySDR receiver, block by block");
    cmd->add_option("--device", a.m_Device, "SoapySDR device arguments, e.g. driver=nalvorsim,channels=4")->required();
    cmd->add_option("--channels", a.m_Channels, "device channels to stream, comma-separated (default 0,1)")
        ->delimiter(',');
    cmd->add_option("--rate", a.m_fRate, "sample rate, Hz")->required();
    cmd->add_option_function<std::string>(
           "--freq", [&a](const std::string& a_Text) { a.m_Frequencies = ParseFrequencies(a_Text); },
           "centre frequency, Hz; several (comma-separated) are visited in turn with --dwell")
        ->required();
    cmd->add_option("--gain", a.m_fGain, "gain of every channel, dB (default: the device's)");
    cmd->add_option("--dwell", a.m_fDwell, "seconds on each frequency");
    cmd->add_option("--block", a.m_nBlock, "samples in each block")->required();
    cmd->add_option("--hop", a.m_nHop, "samples from one block's start to the next (default: --block)");
    CLI::Option* duration = cmd->add_option("--duration", a.m_fDuration, "seconds of stream to read");
    cmd->add_option("--blocks", a.m_nBlocks, "blocks to lay (estimated or skipped)")->excludes(duration);
    cmd->add_option("--reference", a.m_nReference, "position in --channels of the reference (default 0)");
    cmd->add_option("--settle", a.m_fSettle,
                    "seconds dropped after every retune, beyond what the device reports as settling");
    cmd->add_option("--state-tolerance", a.m_fStateTolerance,
                    "rad within which a phase change counts as a whole fraction of a turn (default 0.1)");
    CLI::Option* db = cmd->add_option("--cal-db", a.m_CalDb,
                                      "calibration history (default: $XDG_DATA_HOME/nalvor/calibrations.sqlite)");
    cmd->add_flag("--no-cal-db", a.m_bNoCalDb, "keep no calibration history")->excludes(db);
    cmd->add_option("--aligned", a.m_Aligned,
                    "write the stream corrected with the calibration in force: SigMF (NAME.sigmf-meta, a capture "
                    "per dwell), raw cf32 frames (any other name, a FIFO, or - for standard output)");
    cmd->add_option("--raw", a.m_Raw, "write the stream as read, like --aligned");
    cmd->add_option("--threads", a.m_nThreads, "threads to estimate on (default: the processor's)");
    cmd->add_option("--queue", a.m_nQueue, "blocks that may wait for the estimator (default 8)");
    cmd->add_flag("--json", a.m_bJson, "print one JSON object a line");
    cmd->add_flag("--wait", a.m_bWait,
                  "let the reader wait for the estimator instead of skipping blocks: for a source that can wait (the "
                  "simulated receiver unpaced, a replay); a receiver then overflows");
    cmd->add_option("--serve", a.m_Serve,
                    "serve the drift page of the run at HOST:PORT (127.0.0.1:8080 stays on this machine; see nalvor "
                    "serve)");
    cmd->add_option("--token", a.m_Token,
                    "with --serve: require this token of every request (needed off loopback); alone: a random one")
        ->expected(0, 1);
    a_Cl.m_pLive = cmd;
}

void DeclareCal(CLI::App& a_App, CLiveCommandLine& a_Cl) {
    CCalArgs& c = a_Cl.m_Cal;
    CLI::App* cal = a_App.add_subcommand("cal", "the calibration history of nalvor live");
    cal->require_subcommand(1);
    a_Cl.m_pList = cal->add_subcommand("list", "every calibration kept");
    AddDb(a_Cl.m_pList, c);
    a_Cl.m_pShow = cal->add_subcommand("show", "one calibration with its channels");
    a_Cl.m_pShow->add_option("ID", c.m_nId, "calibration id (cal list)")->required();
    AddDb(a_Cl.m_pShow, c);
    a_Cl.m_pExport = cal->add_subcommand("export", "write one calibration as an array calibration file");
    a_Cl.m_pExport->add_option("ID", c.m_nId, "calibration id (cal list)")->required();
    a_Cl.m_pExport->add_option("--save", c.m_Save, "array calibration file to write")->required();
    AddDb(a_Cl.m_pExport, c);
    a_Cl.m_pPrune = cal->add_subcommand("prune", "remove old calibrations");
    a_Cl.m_pPrune->add_option("--keep", c.m_nKeep, "latest calibrations kept of each setting (default 10)");
    a_Cl.m_pPrune->add_option("--before", c.m_Before, "also remove those older than this UTC time (ISO 8601)");
    AddDb(a_Cl.m_pPrune, c);
    a_Cl.m_pCal = cal;
}

} // namespace

void DeclareLiveCommands(CLI::App& a_App, CLiveCommandLine& a_Cl) {
    DeclareLive(a_App, a_Cl);
    DeclareCal(a_App, a_Cl);
}

std::optional<int> DispatchLiveCommands(const CLiveCommandLine& a_Cl) {
    if (*a_Cl.m_pLive)
        return RunLive(a_Cl.m_Live);
    if (*a_Cl.m_pCal)
        return RunCal(a_Cl);
    return std::nullopt;
}

} // namespace nalvor_cli
