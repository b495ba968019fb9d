// demo: the library on synthetic captures with known paths (tools/demo),
// optionally written as SigMF recordings; or a synthetic array recording.
#include "cli_error.h"
#include "cli_recording.h"
#include "commands.h"

#include "array_demo.h"
#include "demo.h"
#include "nalvor_recording.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace nalvor_cli {
namespace {

// Writes one demo capture as a pair of SigMF recordings NAME-a and NAME-b.
void SaveDemoCapture(const std::string& a_Dir, const char* a_Name, const std::vector<Ipp64fc>& a_First,
                     const std::vector<Ipp64fc>& a_Second) {
    CRecording rec;
    rec.m_Plan.m_Type = nalvor_rec::ParseSigmfDatatype("cf64_le");
    rec.m_Plan.m_Meta = nalvor_rec::NewSigmfMeta(rec.m_Plan.m_Type, std::string("nalvor demo ") + a_Name + " capture");
    rec.m_Plan.m_Meta->m_Json["global"]["core:recorder"] = "nalvor demo";
    const nlohmann::json layout = {{"operation", "demo"},
                                   {"ref_length", nalvor_demo::kDemoRefLength},
                                   {"gap", nalvor_demo::kDemoGap},
                                   {"meas_length", nalvor_demo::kDemoMeasLength}};
    const std::string comment = "reference part " + std::to_string(nalvor_demo::kDemoRefLength) + ", gap " +
                                std::to_string(nalvor_demo::kDemoGap) + ", measurement part " +
                                std::to_string(nalvor_demo::kDemoMeasLength);
    const std::string base = (std::filesystem::path(a_Dir) / a_Name).string();
    WriteOutput(base + "-a", rec, a_First, comment, layout);
    WriteOutput(base + "-b", rec, a_Second, comment, layout);
}

void CreateDirectory(const std::string& a_Dir) {
    std::error_code error;
    std::filesystem::create_directories(a_Dir, error);
    if (error)
        throw CCliError("cannot create directory '" + a_Dir + "': " + error.message());
}

// Writes DIR/array, a cf32 SigMF recording of a_nChannels channels whose
// paths the printed table gives.
int RunArrayDemo(const nalvor_demo::DemoOptions& a_Options, int a_nChannels, const std::string& a_SaveDir) {
    if (a_nChannels < 2 || a_nChannels > 64)
        throw CCliError("--array must be 2 to 64 channels");
    if (a_SaveDir.empty())
        throw CCliError("--array writes a recording: give the directory with --save DIR");
    CreateDirectory(a_SaveDir);
    CRecording rec;
    rec.m_Plan.m_Type = nalvor_rec::ParseSigmfDatatype("cf32_le");
    rec.m_Plan.m_nChannels = a_nChannels;
    rec.m_Plan.m_Meta = nalvor_rec::NewSigmfMeta(rec.m_Plan.m_Type, "nalvor demo array recording");
    nlohmann::json& global = rec.m_Plan.m_Meta->m_Json["global"];
    global["core:recorder"] = "nalvor demo";
    global["core:num_channels"] = a_nChannels;
    global["core:sample_rate"] = nalvor_demo::kArrayDemoRate;
    const std::vector<Ipp64fc> frames =
        nalvor_demo::MakeArrayRecording(a_nChannels, a_Options.m_nSeed, a_Options.m_fSnrDb);
    const std::string path = (std::filesystem::path(a_SaveDir) / "array").string();
    WriteOutput(path, rec, frames, "synthetic array, channel 0 the reference", {{"operation", "demo"}});
    nalvor_demo::PrintArrayTruth(a_nChannels, a_Options.m_fSnrDb, stdout);
    std::printf("written: %s.sigmf-meta\n", path.c_str());
    return 0;
}

} // namespace

CLI::App* DeclareDemo(CLI::App& a_App, CDemoArgs& a_Args) {
    CLI::App* cmd = a_App.add_subcommand("demo", "calibrate, measure and compensate a synthetic capture");
    cmd->add_option("--seed", a_Args.m_Options.m_nSeed, "random seed");
    cmd->add_option("--snr", a_Args.m_Options.m_fSnrDb, "signal-to-noise ratio, dB");
    cmd->add_option("--save", a_Args.m_Save, "also write the captures as SigMF recordings into this directory");
    cmd->add_option("--array", a_Args.m_nArray,
                    "instead, write a synthetic K-channel array recording DIR/array (with --save DIR) and print its "
                    "paths");
    return cmd;
}

int RunDemoCommand(const CDemoArgs& a_Args) {
    if (a_Args.m_nArray)
        return RunArrayDemo(a_Args.m_Options, *a_Args.m_nArray, a_Args.m_Save);
    nalvor_demo::DemoOptions options = a_Args.m_Options;
    const std::string save = a_Args.m_Save;
    if (!save.empty()) {
        CreateDirectory(save);
        options.m_SaveCapture = [save](const char* a_Name, const std::vector<Ipp64fc>& a_First,
                                       const std::vector<Ipp64fc>& a_Second) {
            SaveDemoCapture(save, a_Name, a_First, a_Second);
        };
    }
    return nalvor_demo::RunDemo(options, stdout) == 0 ? 0 : 1;
}

} // namespace nalvor_cli
