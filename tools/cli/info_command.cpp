// info: datatype, channels, rate, length, captures and annotations of each
// recording, and per channel its RMS level, the components at full scale and
// the SNR its refined estimate against channel 0 gives.
#include "info_command.h"

#include "cli_error.h"
#include "report.h"

#include "nalvor_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nalvor_cli {
namespace {

using nlohmann::json;

// Frames read at a time for the levels: the memory stays small for any
// recording length.
constexpr std::uint64_t kChunk = 65536;
// Samples of the estimate behind the SNR, from the start: enough for an SNR
// to a fraction of a dB, quick on any recording.
constexpr std::uint64_t kSnrSamples = 65536;

struct CLevels {
    double m_fPower = 0;          // sum of |x|^2
    std::uint64_t m_nClipped = 0; // components at the integer type's extremes
};

// The decoded values of an integer type's extremes: v / 2^(b-1) for signed
// types, (v - 2^(b-1)) / 2^(b-1) for unsigned ones, so -1 and 1 - 2^(1-b).
bool AtFullScale(double a_f, const nalvor_rec::CDatatype& a_Type) {
    const double top = 1.0 - std::ldexp(1.0, 1 - a_Type.m_nBits);
    return a_f <= -1.0 || a_f >= top;
}

std::vector<CLevels> LevelsOf(const nalvor_rec::CRecordingReader& a_Rec) {
    const int k = a_Rec.Channels();
    std::vector<CLevels> levels(static_cast<std::size_t>(k));
    std::vector<std::vector<Ipp64fc>> buffers(static_cast<std::size_t>(k));
    std::vector<Ipp64fc*> out(static_cast<std::size_t>(k));
    const bool integer = !a_Rec.Type().IsFloat();
    for (std::uint64_t at = 0; at < a_Rec.Samples(); at += kChunk) {
        const std::uint64_t n = std::min(kChunk, a_Rec.Samples() - at);
        for (int c = 0; c < k; ++c) {
            buffers[c].resize(n);
            out[c] = buffers[c].data();
        }
        a_Rec.ReadFrames(at, n, out.data());
        for (int c = 0; c < k; ++c)
            for (const Ipp64fc& s : buffers[c]) {
                levels[c].m_fPower += s.re * s.re + s.im * s.im;
                if (integer)
                    levels[c].m_nClipped += AtFullScale(s.re, a_Rec.Type()) + AtFullScale(s.im, a_Rec.Type());
            }
    }
    return levels;
}

// The refined estimate's effective SNR of channel a_nChannel against channel
// 0 (per sample, whole band), or null when it cannot be estimated.
json SnrAgainstReference(const nalvor_rec::CRecordingReader& a_Rec, int a_nChannel) {
    const std::uint64_t n = std::min(kSnrSamples, a_Rec.Samples());
    std::vector<Ipp64fc> ref(n), other(n);
    a_Rec.ReadChannel(0, 0, n, ref.data());
    a_Rec.ReadChannel(a_nChannel, 0, n, other.data());
    NalvorEstimate est{};
    if (NalvorEstimateRefined(ref.data(), other.data(), static_cast<int>(n), &est) != 0 || !(est.snr > 0))
        return json();
    return 10 * std::log10(est.snr);
}

json Describe(const std::string& a_Path, const CReadRequest& a_Read) {
    const CReader rec = OpenRecording(a_Path, a_Read);
    const std::optional<double> rate = rec->SampleRate();
    json out = {
        {"recording", a_Path},         {"datatype", rec->Type().SigmfName()},
        {"channels", rec->Channels()}, {"sample_rate", rate ? json(*rate) : json()},
        {"samples", rec->Samples()},   {"seconds", rate ? json(static_cast<double>(rec->Samples()) / *rate) : json()}};
    const nalvor_rec::CSigmfMeta* meta = rec->Meta();
    out["captures"] = meta && meta->m_Json.contains("captures") ? meta->m_Json["captures"] : json::array();
    out["annotations"] = meta && meta->m_Json.contains("annotations") ? meta->m_Json["annotations"] : json::array();
    const std::vector<CLevels> levels = LevelsOf(*rec);
    json channels = json::array();
    for (int c = 0; c < rec->Channels(); ++c) {
        const CLevels& l = levels[c];
        const double rms = rec->Samples() ? std::sqrt(l.m_fPower / static_cast<double>(rec->Samples())) : 0.0;
        channels.push_back({{"channel", c},
                            {"rms", rms},
                            {"rms_dbfs", rms > 0 ? json(20 * std::log10(rms)) : json()},
                            {"clipped", rec->Type().IsFloat() ? json() : json(l.m_nClipped)},
                            {"snr_db", c == 0 ? json() : SnrAgainstReference(*rec, c)}});
    }
    out["levels"] = channels;
    return out;
}

std::string Or(const json& a_Value, const char* a_Format, const char* a_Missing) {
    if (a_Value.is_null())
        return a_Missing;
    char text[64];
    if (a_Value.is_number_unsigned())
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(a_Value.get<std::uint64_t>()));
    else
        std::snprintf(text, sizeof text, a_Format, a_Value.get<double>());
    return text;
}

void PrintText(const json& a_Info) {
    std::printf("%s\n", a_Info["recording"].get<std::string>().c_str());
    std::printf("  datatype     %s\n", a_Info["datatype"].get<std::string>().c_str());
    std::printf("  channels     %d\n", a_Info["channels"].get<int>());
    std::printf("  sample rate  %s\n", Or(a_Info["sample_rate"], "%.9g Hz", "unknown").c_str());
    std::printf("  length       %llu samples%s\n",
                static_cast<unsigned long long>(a_Info["samples"].get<std::uint64_t>()),
                a_Info["seconds"].is_null() ? "" : (", " + Or(a_Info["seconds"], "%.6g s", "")).c_str());
    std::printf("  captures     %zu, annotations %zu\n", a_Info["captures"].size(), a_Info["annotations"].size());
    std::printf("  %-8s %12s %10s %10s %22s\n", "channel", "rms", "dBFS", "clipped", "SNR against 0 (dB)");
    for (const json& c : a_Info["levels"])
        std::printf("  %-8d %12.6g %10s %10s %22s\n", c["channel"].get<int>(), c["rms"].get<double>(),
                    Or(c["rms_dbfs"], "%.2f", "-").c_str(), Or(c["clipped"], "%.0f", "-").c_str(),
                    Or(c["snr_db"], "%.1f", "-").c_str());
}

} // namespace

CLI::App* DeclareInfo(CLI::App& a_App, CInfoArgs& a_Args) {
    CLI::App* cmd = a_App.add_subcommand("info", "what a recording holds: datatype, channels, rate, length, levels");
    cmd->add_option("REC", a_Args.m_Paths, "recordings to describe")->required();
    cmd->add_option("--format", a_Args.m_Read.m_Format, "datatype of raw files (as for estimate)");
    cmd->add_option("--rate", a_Args.m_Read.m_fSampleRate, "sample rate of raw files, Hz");
    cmd->add_option("--channels", a_Args.m_Read.m_nChannels, "interleaved channels of raw files (default 1)");
    cmd->add_flag("--json", a_Args.m_bJson, "print one JSON object (a list of them for several recordings)");
    return cmd;
}

int RunInfo(const CInfoArgs& a_Args) {
    CReadRequest read = a_Args.m_Read;
    read.m_bAllowGaps = true; // a description reads across gaps; OpenRecording warns of them
    json all = json::array();
    for (const std::string& path : a_Args.m_Paths)
        all.push_back(Describe(path, read));
    if (a_Args.m_bJson) {
        PrintJson(all.size() == 1 ? all[0] : all);
        return 0;
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i)
            std::printf("\n");
        PrintText(all[i]);
    }
    return 0;
}

} // namespace nalvor_cli
