// info: datatype, channels, rate, length, captures and annotations of each
// recording, and per channel its RMS level, the components at full scale and
// the SNR its refined estimate against channel 0 gives.
#include "info_command.h"

#include "cli_error.h"
#include "options.h"
#include "report.h"

#include "nalvor_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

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
// 0 (per sample, whole band), in dB, or none when it cannot be estimated.
std::optional<double> SnrAgainstReference(const nalvor_rec::CRecordingReader& a_Rec, int a_nChannel) {
    const std::uint64_t n = std::min(kSnrSamples, a_Rec.Samples());
    std::vector<Ipp64fc> ref(n), other(n);
    a_Rec.ReadChannel(0, 0, n, ref.data());
    a_Rec.ReadChannel(a_nChannel, 0, n, other.data());
    NalvorEstimate est{};
    if (NalvorEstimateRefined(ref.data(), other.data(), static_cast<int>(n), &est) != 0 || !(est.snr > 0))
        return std::nullopt;
    return 10 * std::log10(est.snr);
}

struct CChannelLevel {
    double m_fRms;
    std::optional<double> m_fRmsDbfs;
    std::optional<std::uint64_t> m_nClipped; // integer datatypes only
    std::optional<double> m_fSnrDb;          // against channel 0
};

// What info tells of one recording.
struct CInfo {
    std::string m_Path, m_Datatype;
    int m_nChannels;
    std::optional<double> m_fRate;
    std::uint64_t m_nSamples;
    json m_Captures, m_Annotations; // the metadata's, as they are
    std::vector<CChannelLevel> m_Levels;
};

CInfo InfoOf(const std::string& a_Path, const CReadRequest& a_Read) {
    const CReader rec = OpenRecording(a_Path, a_Read);
    CInfo info{a_Path,         rec->Type().SigmfName(), rec->Channels(), rec->SampleRate(),
               rec->Samples(), json::array(),           json::array(),   {}};
    if (const nalvor_rec::CSigmfMeta* meta = rec->Meta()) {
        if (meta->m_Json.contains("captures"))
            info.m_Captures = meta->m_Json["captures"];
        if (meta->m_Json.contains("annotations"))
            info.m_Annotations = meta->m_Json["annotations"];
    }
    const std::vector<CLevels> levels = LevelsOf(*rec);
    for (int c = 0; c < rec->Channels(); ++c) {
        const CLevels& l = levels[c];
        const double rms = rec->Samples() ? std::sqrt(l.m_fPower / static_cast<double>(rec->Samples())) : 0.0;
        info.m_Levels.push_back({rms, rms > 0 ? std::optional(20 * std::log10(rms)) : std::nullopt,
                                 rec->Type().IsFloat() ? std::nullopt : std::optional(l.m_nClipped),
                                 c == 0 ? std::nullopt : SnrAgainstReference(*rec, c)});
    }
    return info;
}

template <typename T> json Json(const std::optional<T>& a_v) { return a_v ? json(*a_v) : json(); }

json Describe(const CInfo& a_I) {
    json channels = json::array();
    for (std::size_t c = 0; c < a_I.m_Levels.size(); ++c) {
        const CChannelLevel& l = a_I.m_Levels[c];
        channels.push_back({{"channel", c},
                            {"rms", l.m_fRms},
                            {"rms_dbfs", Json(l.m_fRmsDbfs)},
                            {"clipped", Json(l.m_nClipped)},
                            {"snr_db", Json(l.m_fSnrDb)}});
    }
    return {{"recording", a_I.m_Path},
            {"datatype", a_I.m_Datatype},
            {"channels", a_I.m_nChannels},
            {"sample_rate", Json(a_I.m_fRate)},
            {"samples", a_I.m_nSamples},
            {"seconds", a_I.m_fRate ? json(static_cast<double>(a_I.m_nSamples) / *a_I.m_fRate) : json()},
            {"captures", a_I.m_Captures},
            {"annotations", a_I.m_Annotations},
            {"levels", channels}};
}

std::string Or(const std::optional<double>& a_f, const char* a_Format, const char* a_Missing) {
    if (!a_f)
        return a_Missing;
    char text[64];
    std::snprintf(text, sizeof text, a_Format, *a_f);
    return text;
}

std::string Or(const std::optional<std::uint64_t>& a_n, const char* a_Missing) {
    return a_n ? std::to_string(*a_n) : a_Missing;
}

void PrintText(const CInfo& a_I) {
    std::printf("%s\n", a_I.m_Path.c_str());
    std::printf("  datatype     %s\n", a_I.m_Datatype.c_str());
    std::printf("  channels     %d\n", a_I.m_nChannels);
    std::printf("  sample rate  %s\n", Or(a_I.m_fRate, "%.9g Hz", "unknown").c_str());
    const std::optional<double> seconds =
        a_I.m_fRate ? std::optional(static_cast<double>(a_I.m_nSamples) / *a_I.m_fRate) : std::nullopt;
    std::printf("  length       %llu samples%s\n", static_cast<unsigned long long>(a_I.m_nSamples),
                seconds ? (", " + Or(seconds, "%.6g s", "")).c_str() : "");
    std::printf("  captures     %zu, annotations %zu\n", a_I.m_Captures.size(), a_I.m_Annotations.size());
    std::printf("  %-8s %12s %10s %10s %22s\n", "channel", "rms", "dBFS", "clipped", "SNR against 0 (dB)");
    for (std::size_t c = 0; c < a_I.m_Levels.size(); ++c) {
        const CChannelLevel& l = a_I.m_Levels[c];
        std::printf("  %-8d %12.6g %10s %10s %22s\n", static_cast<int>(c), l.m_fRms,
                    Or(l.m_fRmsDbfs, "%.2f", "-").c_str(), Or(l.m_nClipped, "-").c_str(),
                    Or(l.m_fSnrDb, "%.1f", "-").c_str());
    }
}

} // namespace

CLI::App* DeclareInfo(CLI::App& a_App, CInfoArgs& a_Args) {
    CLI::App* cmd = a_App.add_subcommand("info", "what a recording holds: datatype, channels, rate, length, levels");
    cmd->add_option("REC", a_Args.m_Paths, "recordings to describe")->required();
    AddRawFormat(cmd, a_Args.m_Read, kFormatAsForEstimate);
    AddRawChannels(cmd, a_Args.m_Read, "interleaved channels of raw files (default 1)");
    AddJson(cmd, a_Args.m_bJson, "print one JSON object (a list of them for several recordings)");
    return cmd;
}

int RunInfo(const CInfoArgs& a_Args) {
    CReadRequest read = a_Args.m_Read;
    read.m_bAllowGaps = true; // a description reads across gaps; OpenRecording warns of them
    std::vector<CInfo> all;
    for (const std::string& path : a_Args.m_Paths)
        all.push_back(InfoOf(path, read));
    if (a_Args.m_bJson) {
        json described = json::array();
        for (const CInfo& info : all)
            described.push_back(Describe(info));
        PrintJson(described.size() == 1 ? described[0] : described);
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
