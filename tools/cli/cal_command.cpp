// cal: the calibration history of nalvor live (cal_db.h): list, show, export
// as an array calibration file (what compensate --calibration, the Python
// package and the GNU Radio blocks take) and prune.
#include "nalvor_recording.hpp"
#include "cal_db.h"
#include "cal_file.h"
#include "cal_json.h"
#include "cli_error.h"
#include "live_commands.h"
#include "options.h"
#include "report.h"

#include <cstdio>
#include <filesystem>

namespace nalvor_cli {
namespace {

using nalvor_live::CCalRecord;
using nlohmann::json;

std::string PathOf(const CCalArgs& a_Args) { return CalDbPath(a_Args.m_CalDb); }

// --cal-db and --json of every cal subcommand.
void AddDb(CLI::App* a_pCmd, CCalArgs& a_Args) {
    AddCalDb(a_pCmd, a_Args.m_CalDb);
    AddJson(a_pCmd, a_Args.m_bJson);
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
    if (!a_R.m_Channels.empty())
        r["channels"] = nalvor_live::DescribeChannels(a_R.m_Channels, nalvor_live::ECalFields::kKept);
    return r;
}

// Reading a history that is not there creates none.
bool Exists(const CCalArgs& a_Args) {
    std::error_code error;
    return std::filesystem::exists(PathOf(a_Args), error);
}

void RequireHistory(const CCalArgs& a_Args) {
    if (!Exists(a_Args))
        throw CCliError("no calibration history at '" + PathOf(a_Args) + "' (nalvor live --cal-db makes one)");
}

CCalRecord Find(nalvor_live::CCalDb& a_Db, const CCalArgs& a_Args) {
    std::optional<CCalRecord> r = a_Db.Get(a_Args.m_nId);
    if (!r)
        throw CCliError("no calibration " + std::to_string(a_Args.m_nId) + " in '" + PathOf(a_Args) + "'");
    return *r;
}

int RunList(const CCalArgs& a_Args) {
    std::vector<CCalRecord> all;
    if (Exists(a_Args))
        all = nalvor_live::CCalDb(PathOf(a_Args)).List();
    if (a_Args.m_bJson) {
        json list = json::array();
        for (const CCalRecord& r : all)
            list.push_back(Describe(r));
        PrintJson({{"command", "cal list"}, {"calibrations", list}});
        return 0;
    }
    if (all.empty())
        std::printf("no calibrations in '%s'\n", PathOf(a_Args).c_str());
    for (const CCalRecord& r : all)
        std::printf("%6lld  %s  %-28s ch %-10s %14.6f MHz  %10.6g sps  %d blocks\n", static_cast<long long>(r.m_nId),
                    r.m_Utc.c_str(), r.m_Key.m_Device.c_str(), r.m_Key.m_ChannelMap.c_str(), r.m_Key.m_fFrequency / 1e6,
                    r.m_Key.m_fSampleRate, r.m_nBlocks);
    return 0;
}

int RunShow(const CCalArgs& a_Args) {
    RequireHistory(a_Args);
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
    RequireHistory(a_Args);
    nalvor_live::CCalDb db(PathOf(a_Args));
    const CCalRecord r = Find(db, a_Args);
    nalvor_rec::SaveArrayCalibration(a_Args.m_Save, nalvor_live::ArrayCalibrationOf(r));
    if (a_Args.m_bJson)
        PrintJson({{"command", "cal export"}, {"id", r.m_nId}, {"saved", a_Args.m_Save}});
    else
        std::printf("calibration %lld written to '%s'\n", static_cast<long long>(r.m_nId), a_Args.m_Save.c_str());
    return 0;
}

int RunPrune(const CCalArgs& a_Args) {
    if (a_Args.m_nKeep < 0)
        throw CCliError("--keep must not be negative");
    const int removed = Exists(a_Args) ? nalvor_live::CCalDb(PathOf(a_Args)).Prune(a_Args.m_nKeep, a_Args.m_Before) : 0;
    if (a_Args.m_bJson)
        PrintJson({{"command", "cal prune"}, {"removed", removed}});
    else
        std::printf("removed %d calibrations\n", removed);
    return 0;
}

} // namespace

std::string CalDbPath(const std::string& a_Given) {
    return a_Given.empty() ? nalvor_live::CCalDb::DefaultPath() : a_Given;
}

void DeclareCal(CLI::App& a_App, CCalCommandLine& a_Cl) {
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

int RunCal(const CCalCommandLine& a_Cl) {
    if (*a_Cl.m_pList)
        return RunList(a_Cl.m_Cal);
    if (*a_Cl.m_pShow)
        return RunShow(a_Cl.m_Cal);
    if (*a_Cl.m_pExport)
        return RunExport(a_Cl.m_Cal);
    return RunPrune(a_Cl.m_Cal);
}

} // namespace nalvor_cli
