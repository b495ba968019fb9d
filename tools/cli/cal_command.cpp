// cal: the calibration history of nalvor live (cal_db.h): list, show, export
// as an array calibration file (what compensate --calibration, the Python
// package and the GNU Radio blocks take) and prune.
#include "array_calibration.h"
#include "cal_db.h"
#include "cli_error.h"
#include "live_commands.h"
#include "report.h"

#include <cstdio>

namespace nalvor_cli {
namespace {

using nalvor_live::CCalRecord;
using nlohmann::json;

std::string PathOf(const CCalArgs& a_Args) {
    return a_Args.m_CalDb.empty() ? nalvor_live::CCalDb::DefaultPath() : a_Args.m_CalDb;
}

json Describe(const CCalRecord& a_R) {
    json r = {{"id", a_R.m_nId},
              {"utc", a_R.m_Utc},
              {"device", a_R.m_Key.m_Device},
              {"channel_map", a_R.m_Key.m_ChannelMap},
              {"frequency", a_R.m_Key.m_fFrequency},
              {"sample_rate", a_R.m_Key.m_fSampleRate},
              {"gain", a_R.m_Key.m_fGain ? json(*a_R.m_Key.m_fGain) : json()},
              {"reference", a_R.m_nReference},
              {"blocks", a_R.m_nBlocks},
              {"samples", a_R.m_nSamples}};
    if (!a_R.m_Channels.empty()) {
        r["channels"] = json::array();
        for (const nalvor_live::CChannelCal& c : a_R.m_Channels)
            r["channels"].push_back({{"channel", c.m_nChannel},
                                     {"device_channel", c.m_nDeviceChannel},
                                     {"delay_samples", c.m_fTime},
                                     {"phase_rad", c.m_fPhase},
                                     {"gain", c.m_fGain},
                                     {"delay_std_samples", c.m_fTimeStd},
                                     {"phase_std_rad", c.m_fPhaseStd},
                                     {"gain_std", c.m_fGainStd},
                                     {"coherence", c.m_fCoherence},
                                     {"blocks", c.m_nBlocks}});
    }
    return r;
}

CCalRecord Find(nalvor_live::CCalDb& a_Db, const CCalArgs& a_Args) {
    std::optional<CCalRecord> r = a_Db.Get(a_Args.m_nId);
    if (!r)
        throw CCliError("no calibration " + std::to_string(a_Args.m_nId) + " in '" + PathOf(a_Args) + "'");
    return *r;
}

int RunList(const CCalArgs& a_Args) {
    nalvor_live::CCalDb db(PathOf(a_Args));
    const std::vector<CCalRecord> all = db.List();
    if (a_Args.m_bJson) {
        json list = json::array();
        for (const CCalRecord& r : all)
            list.push_back(Describe(r));
        PrintJson({{"command", "cal list"}, {"calibrations", list}});
        return 0;
    }
    for (const CCalRecord& r : all)
        std::printf("%6lld  %s  %-28s ch %-10s %14.6f MHz  %10.6g sps  %d blocks\n", static_cast<long long>(r.m_nId),
                    r.m_Utc.c_str(), r.m_Key.m_Device.c_str(), r.m_Key.m_ChannelMap.c_str(), r.m_Key.m_fFrequency / 1e6,
                    r.m_Key.m_fSampleRate, r.m_nBlocks);
    return 0;
}

int RunShow(const CCalArgs& a_Args) {
    nalvor_live::CCalDb db(PathOf(a_Args));
    const CCalRecord r = Find(db, a_Args);
    if (a_Args.m_bJson) {
        PrintJson(Describe(r));
        return 0;
    }
    std::printf("calibration %lld, %s: %s channels %s at %.6f MHz, %.9g sps, reference %d, %d blocks\n",
                static_cast<long long>(r.m_nId), r.m_Utc.c_str(), r.m_Key.m_Device.c_str(),
                r.m_Key.m_ChannelMap.c_str(), r.m_Key.m_fFrequency / 1e6, r.m_Key.m_fSampleRate, r.m_nReference,
                r.m_nBlocks);
    for (const nalvor_live::CChannelCal& c : r.m_Channels)
        std::printf("  channel %d (device %d): delay %.6f +- %.2g samples, phase %.6f +- %.2g rad, gain %.6f +- "
                    "%.2g, coherence %.4f\n",
                    c.m_nChannel, c.m_nDeviceChannel, c.m_fTime, c.m_fTimeStd, c.m_fPhase, c.m_fPhaseStd, c.m_fGain,
                    c.m_fGainStd, c.m_fCoherence);
    return 0;
}

int RunExport(const CCalArgs& a_Args) {
    nalvor_live::CCalDb db(PathOf(a_Args));
    const CCalRecord r = Find(db, a_Args);
    nalvor_rec::CArrayCalibration cal;
    cal.m_nReference = r.m_nReference;
    for (const nalvor_live::CChannelCal& c : r.m_Channels) {
        nalvor_rec::CChannelCorrection k;
        k.m_nChannel = c.m_nChannel;
        k.m_fTime = c.m_fTime;
        k.m_fPhase = c.m_fPhase;
        k.m_fGain = c.m_fGain;
        k.m_fTimeStd = c.m_fTimeStd;
        k.m_fPhaseStd = c.m_fPhaseStd;
        k.m_fGainStd = c.m_fGainStd;
        k.m_fCoherence = c.m_fCoherence;
        cal.m_Channels.push_back(k);
    }
    cal.m_Recordings = {"nalvor live: " + r.m_Key.m_Device + " channels " + r.m_Key.m_ChannelMap + " at " +
                        std::to_string(r.m_Key.m_fFrequency) + " Hz (calibration " + std::to_string(r.m_nId) + ")"};
    cal.m_nCount = r.m_nSamples;
    cal.m_fSampleRate = r.m_Key.m_fSampleRate;
    cal.m_Utc = r.m_Utc;
    nalvor_rec::SaveArrayCalibration(a_Args.m_Save, cal);
    if (a_Args.m_bJson)
        PrintJson({{"command", "cal export"}, {"id", r.m_nId}, {"saved", a_Args.m_Save}});
    else
        std::printf("calibration %lld written to '%s'\n", static_cast<long long>(r.m_nId), a_Args.m_Save.c_str());
    return 0;
}

int RunPrune(const CCalArgs& a_Args) {
    if (a_Args.m_nKeep < 0)
        throw CCliError("--keep must not be negative");
    nalvor_live::CCalDb db(PathOf(a_Args));
    const int removed = db.Prune(a_Args.m_nKeep, a_Args.m_Before);
    if (a_Args.m_bJson)
        PrintJson({{"command", "cal prune"}, {"removed", removed}});
    else
        std::printf("removed %d calibrations\n", removed);
    return 0;
}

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
    if (!*a_Cl.m_pCal)
        return std::nullopt;
    if (*a_Cl.m_pList)
        return RunList(a_Cl.m_Cal);
    if (*a_Cl.m_pShow)
        return RunShow(a_Cl.m_Cal);
    if (*a_Cl.m_pExport)
        return RunExport(a_Cl.m_Cal);
    return RunPrune(a_Cl.m_Cal);
}

} // namespace nalvor_cli
