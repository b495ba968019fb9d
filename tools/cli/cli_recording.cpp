#include "cli_recording.h"

#include "cli_error.h"
#include "nalvor_recording.hpp"

#include <algorithm>
#include <cstdio>

namespace nalvor_cli {

nalvor_rec::CReadOptions ReadOptionsOf(const CReadRequest& a_Request) {
    nalvor_rec::CReadOptions options;
    options.m_Format = a_Request.m_Format;
    options.m_fSampleRate = a_Request.m_fSampleRate;
    options.m_nChannels = a_Request.m_nChannels;
    options.m_bVerify = a_Request.m_bVerify;
    // The library's messages in the tool's words.
    options.m_Names = {"--format", "--rate", "--channels", "--no-verify", "--allow-gaps"};
    return options;
}

CReader OpenRecording(const std::string& a_Path, const CReadRequest& a_Request) {
    if (a_Request.m_fSampleRate && !(*a_Request.m_fSampleRate > 0 && *a_Request.m_fSampleRate < 1e300))
        throw CCliError("--rate must be a positive number of samples per second");
    CReader reader = std::make_unique<nalvor_rec::CRecordingReader>(a_Path, ReadOptionsOf(a_Request));
    for (const nalvor_rec::CGap& g : reader->Gaps())
        std::fprintf(stderr, "nalvor: warning: '%s' has a gap before sample %llu: core:global_index says %lld %s\n",
                     a_Path.c_str(), static_cast<unsigned long long>(g.m_nSample),
                     static_cast<long long>(g.m_nLost < 0 ? -g.m_nLost : g.m_nLost),
                     g.m_nLost < 0 ? "samples repeated" : "samples lost");
    return reader;
}

CFrameSource OpenFrames(const std::string& a_Path, const CReadRequest& a_Request) {
    return CFrameSource(a_Path, ReadOptionsOf(a_Request), a_Request.m_bAllowGaps,
                        [&a_Request](const std::string& a_File) { return OpenRecording(a_File, a_Request); });
}

CChannelSet OpenChannelSet(const std::vector<std::string>& a_Paths, const CReadRequest& a_Request) {
    return CChannelSet(a_Paths, ReadOptionsOf(a_Request), a_Request.m_bAllowGaps,
                       [&a_Request](const std::string& a_File) { return OpenRecording(a_File, a_Request); });
}

void VerifyChannelSet(const CChannelSet& a_Set) {
    for (const CReader& r : a_Set.Readers())
        VerifyRecording(*r);
}

void VerifyRecording(const nalvor_rec::CRecordingReader& a_Reader) {
    constexpr std::uint64_t kWorthSaying = std::uint64_t{256} << 20; // about half a second
    const std::uint64_t rest = a_Reader.UncheckedBytes();
    if (rest >= kWorthSaying)
        std::fprintf(stderr,
                     "nalvor: reading the rest of '%s' (%.1f GiB) to check it against its core:sha512 "
                     "(--no-verify skips it)\n",
                     a_Reader.Name().c_str(), static_cast<double>(rest) / static_cast<double>(std::uint64_t{1} << 30));
    a_Reader.Verify();
}

const CLimit kNoLimit{UINT64_MAX, "the tool"};

std::optional<double> PairRate(const std::string& a_NameA, std::optional<double> a_fRateA, const std::string& a_NameB,
                               std::optional<double> a_fRateB) {
    if (a_fRateA && a_fRateB && *a_fRateA != *a_fRateB)
        throw CCliError("sample rates differ: '" + a_NameA + "' " + std::to_string(*a_fRateA) + " Hz, '" + a_NameB +
                        "' " + std::to_string(*a_fRateB) + " Hz");
    return a_fRateA ? a_fRateA : a_fRateB;
}

std::optional<double> PairRate(const CRecording& a_A, const CRecording& a_B) {
    return PairRate(a_A.m_Name, a_A.m_fSampleRate, a_B.m_Name, a_B.m_fSampleRate);
}

void RequireWithin(std::uint64_t a_nCount, const CLimit& a_Limit, const std::string& a_What) {
    if (a_nCount > a_Limit.m_nSamples)
        throw CCliError(a_What + " has " + std::to_string(a_nCount) + " samples; " + a_Limit.m_Name +
                        " takes at most " + std::to_string(a_Limit.m_nSamples));
}

CWindowSpan CheckWindow(const nalvor_rec::CRecordingReader& a_Reader, const CReadRequest& a_Request,
                        bool a_bWholeFile) {
    if (a_Reader.Channels() != 1)
        throw CCliError("'" + a_Reader.Name() + "' holds " + std::to_string(a_Reader.Channels()) +
                        " channels; this command takes single-channel recordings (nalvor array and nalvor track "
                        "take several)");
    const std::uint64_t total = a_Reader.Samples();
    const std::uint64_t offset = a_bWholeFile ? 0 : a_Request.m_nOffset;
    const bool counted = !a_bWholeFile && a_Request.m_nCount.has_value();
    const std::uint64_t wanted = counted ? *a_Request.m_nCount : 0;
    if (offset >= total || (counted && wanted > total - offset))
        throw CCliError("window of '" + a_Reader.Name() + "' (offset " + std::to_string(offset) + ", count " +
                        (counted ? std::to_string(wanted) : std::string("to end")) + ") lies outside its " +
                        std::to_string(total) + " samples");
    const std::uint64_t count = counted ? wanted : total - offset;
    const std::vector<nalvor_rec::CGap> gaps = a_Reader.GapsInside(offset, count);
    if (!gaps.empty() && !a_Request.m_bAllowGaps)
        throw CCliError("the window of '" + a_Reader.Name() + "' spans a gap before sample " +
                        std::to_string(gaps.front().m_nSample) +
                        " (core:global_index); pick a window without one or give --allow-gaps");
    return {offset, count};
}

CRecording LoadWindow(const nalvor_rec::CRecordingReader& a_Reader, const CReadRequest& a_Request,
                      const CLimit& a_Limit, bool a_bWholeFile) {
    const CWindowSpan w = CheckWindow(a_Reader, a_Request, a_bWholeFile);
    RequireWithin(w.m_nCount, a_Limit, "the window of '" + a_Reader.Name() + "'");
    CRecording rec;
    rec.m_Name = a_Reader.Name();
    rec.m_fSampleRate = a_Reader.SampleRate();
    rec.m_Plan = nalvor_rec::OutputPlanOf(a_Reader);
    rec.m_Samples.resize(static_cast<std::size_t>(w.m_nCount));
    a_Reader.Read(w.m_nOffset, w.m_nCount, rec.m_Samples.data());
    VerifyRecording(a_Reader);
    const std::int64_t bad = nalvor_rec::FirstNonFinite(rec.m_Samples.data(), rec.m_Samples.size());
    if (bad >= 0)
        throw CCliError("'" + rec.m_Name + "' has a sample that is NaN or infinite (sample " +
                        std::to_string(w.m_nOffset + static_cast<std::uint64_t>(bad)) + ")");
    return rec;
}

void RequireSignal(const CRecording& a_Rec, std::size_t a_nFirst, std::size_t a_nCount, const std::string& a_What) {
    const std::size_t end = std::min(a_Rec.m_Samples.size(), a_nFirst + a_nCount);
    for (std::size_t i = a_nFirst; i < end; ++i)
        if (a_Rec.m_Samples[i].re != 0 || a_Rec.m_Samples[i].im != 0)
            return;
    throw CCliError(a_What + " of '" + a_Rec.m_Name + "' holds no signal: its samples are all zero");
}

void RequireNotInput(const std::string& a_Path, const std::vector<const CRecording*>& a_Inputs) {
    std::vector<nalvor_rec::CFileId> files;
    for (const CRecording* r : a_Inputs)
        files.insert(files.end(), r->m_Plan.m_Inputs.begin(), r->m_Plan.m_Inputs.end());
    nalvor_rec::RequireNotAnInput(a_Path, files);
}

std::size_t WriteOutput(const std::string& a_Path, const CRecording& a_Source, const std::vector<Ipp64fc>& a_Samples,
                        const std::string& a_Comment, const nlohmann::json& a_Applied) {
    return nalvor_rec::WriteRecording(a_Path, a_Source.m_Plan, a_Samples.data(), a_Samples.size(), a_Comment,
                                      a_Applied);
}

} // namespace nalvor_cli
