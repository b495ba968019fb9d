#include "recording.h"

#include "meta_bounds.h"
#include "output_commit.h"
#include "recording_error.h"
#include "recording_writer.h"
#include "native_codec.h"
#include "sample_codec.h"
#include "scratch_buffer.h"

#include <algorithm>
#include <sys/stat.h>

namespace nalvor_rec {
namespace {

const std::string kMetaSuffix = ".sigmf-meta";
const std::string kDataSuffix = ".sigmf-data";
const std::string kArchiveSuffix = ".sigmf";
// Bytes read at a time from a file: the memory of reading one channel of many
// stays bounded (one buffer per thread reading), and small enough that the
// bytes are still in the core's cache when they are decoded. An archive
// member is read in one piece, since every read of one starts again from the
// archive's beginning.
constexpr std::size_t kReadChunkBytes = std::size_t{256} << 10;

bool EndsWith(const std::string& a_s, const std::string& a_Suffix) {
    return a_s.size() >= a_Suffix.size() && a_s.compare(a_s.size() - a_Suffix.size(), a_Suffix.size(), a_Suffix) == 0;
}

bool Exists(const std::string& a_Path) {
    struct stat st {};
    return ::lstat(a_Path.c_str(), &st) == 0;
}

std::string StripPairSuffix(const std::string& a_Path) {
    for (const std::string& suffix : {kMetaSuffix, kDataSuffix})
        if (EndsWith(a_Path, suffix))
            return a_Path.substr(0, a_Path.size() - suffix.size());
    return a_Path;
}

std::string DirectoryPrefix(const std::string& a_Path) {
    const std::size_t slash = a_Path.find_last_of('/');
    return slash == std::string::npos ? std::string() : a_Path.substr(0, slash + 1);
}

std::string Extension(const std::string& a_Path) {
    const std::size_t slash = a_Path.find_last_of('/');
    const std::size_t dot = a_Path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return a_Path.substr(dot);
}

void RequireNoFormat(const std::string& a_Path, const CReadOptions& a_Options) {
    if (!a_Options.m_Format.empty())
        throw CRecordingError("'" + a_Path + "' is a SigMF recording; its metadata gives the datatype, drop " +
                              a_Options.m_Names.m_Format);
}

std::uint64_t CountSamples(const std::vector<CSegment>& a_Segments) {
    return a_Segments.empty() ? 0 : a_Segments.back().m_nFirstSample + a_Segments.back().m_nSamples;
}

} // namespace

CRecordingReader::CRecordingReader(const std::string& a_Path, const CReadOptions& a_Options) : m_Name(a_Path) {
    const std::size_t pick = a_Path.rfind(kArchiveSuffix + ":");
    if (pick != std::string::npos && !Exists(a_Path)) {
        OpenArchive(a_Path.substr(0, pick + kArchiveSuffix.size()), a_Path.substr(pick + kArchiveSuffix.size() + 1),
                    a_Options);
    } else if (EndsWith(a_Path, kArchiveSuffix)) {
        OpenArchive(a_Path, std::string(), a_Options);
    } else if (EndsWith(a_Path, kMetaSuffix) || EndsWith(a_Path, kDataSuffix)) {
        OpenSigmf(StripPairSuffix(a_Path), a_Options);
    } else if (!Exists(a_Path) && Exists(a_Path + kMetaSuffix)) {
        OpenSigmf(a_Path, a_Options);
    } else if (!Exists(a_Path) && Exists(a_Path + kArchiveSuffix)) {
        OpenArchive(a_Path + kArchiveSuffix, std::string(), a_Options);
    } else {
        OpenRaw(a_Path, a_Options);
    }
    m_nSamples = CountSamples(m_Segments);
    if (m_nSamples == 0)
        throw CRecordingError("'" + m_Name + "' holds no samples");
}

CRecordingReader::~CRecordingReader() = default;

void CRecordingReader::OpenSigmf(const std::string& a_Base, const CReadOptions& a_Options) {
    RequireNoFormat(m_Name, a_Options);
    const CInputFile metaFile(a_Base + kMetaSuffix);
    m_Meta = ParseSigmfMeta(metaFile.ReadAll(kMaxMetaBytes), metaFile.Path());
    m_Type = m_Meta->m_Type;
    const std::string dataPath =
        m_Meta->m_Dataset ? DirectoryPrefix(a_Base) + *m_Meta->m_Dataset : a_Base + kDataSuffix;
    m_pData = std::make_unique<CInputFile>(dataPath);
    m_Segments = LayoutSegments(*m_Meta, m_pData->Size(), dataPath);
    PrepareCheck(m_pData->Size(), dataPath, metaFile.Path(), a_Options);
    m_Files = {metaFile.Id(), m_pData->Id()};
    TakeRate(a_Options);
    TakeChannels(a_Options);
}

void CRecordingReader::OpenArchive(const std::string& a_Archive, const std::string& a_Wanted,
                                   const CReadOptions& a_Options) {
    RequireNoFormat(m_Name, a_Options);
    CInputFile archiveFile(a_Archive);
    m_Archive.m_Path = a_Archive;
    const CArchiveRecording rec = PickRecording(m_Archive, a_Wanted);
    const std::string where = a_Archive + ":" + rec.m_MetaMember;
    m_Meta = ParseSigmfMeta(ReadArchiveText(m_Archive, rec.m_MetaMember, kMaxMetaBytes), where);
    if (m_Meta->m_Dataset)
        throw CRecordingError("'" + where + "' names a dataset (core:dataset) outside the archive");
    m_Type = m_Meta->m_Type;
    m_ArchiveMember = rec.m_DataMember;
    m_Segments = LayoutSegments(*m_Meta, rec.m_nDataBytes, a_Archive + ":" + rec.m_DataMember);
    PrepareCheck(rec.m_nDataBytes, a_Archive + ":" + rec.m_DataMember, where, a_Options);
    m_Files = {archiveFile.Id()};
    TakeRate(a_Options);
    TakeChannels(a_Options);
}

void CRecordingReader::OpenRaw(const std::string& a_Path, const CReadOptions& a_Options) {
    m_pData = std::make_unique<CInputFile>(a_Path);
    const std::optional<CDatatype> byName = DatatypeOfExtension(Extension(a_Path));
    if (!a_Options.m_Format.empty()) {
        m_Type = ParseFormatName(a_Options.m_Format);
        if (byName && *byName != m_Type)
            throw CRecordingError("'" + a_Path + "' is " + byName->ShortName() + " by its extension but " +
                                  a_Options.m_Names.m_Format + " says " + m_Type.ShortName());
    } else if (byName) {
        m_Type = *byName;
    } else {
        throw CRecordingError("'" + a_Path + "' is not a SigMF recording; give its sample format with " +
                              a_Options.m_Names.m_Format);
    }
    m_nChannels = a_Options.m_nChannels.value_or(1);
    if (m_nChannels < 1 || m_nChannels > kMaxChannels)
        throw CRecordingError(a_Options.m_Names.m_Channels + " must be 1 to " + std::to_string(kMaxChannels),
                              NALVOR_ERROR_ARGUMENT);
    const std::uint64_t bytes = m_pData->Size();
    const std::uint64_t bps = m_Type.SampleBytes() * static_cast<std::uint64_t>(m_nChannels);
    if (bytes % bps != 0)
        throw CRecordingError("'" + a_Path + "' is truncated: " + std::to_string(bytes) +
                              " bytes is not a whole number of " +
                              (m_nChannels == 1 ? std::string() : "frames of " + std::to_string(m_nChannels) + " ") +
                              m_Type.ShortName() + " samples (" + std::to_string(bps) + " bytes each)");
    m_Segments = {CSegment{0, bytes / bps, 0}};
    m_Files = {m_pData->Id()};
    m_fSampleRate = a_Options.m_fSampleRate;
}

void CRecordingReader::TakeRate(const CReadOptions& a_Options) {
    m_fSampleRate = m_Meta->m_fSampleRate;
    if (!a_Options.m_fSampleRate)
        return;
    if (m_fSampleRate && *m_fSampleRate != *a_Options.m_fSampleRate)
        throw CRecordingError("'" + m_Name + "' has core:sample_rate " + std::to_string(*m_fSampleRate) + " Hz, " +
                              a_Options.m_Names.m_Rate + " says " + std::to_string(*a_Options.m_fSampleRate));
    m_fSampleRate = a_Options.m_fSampleRate;
}

void CRecordingReader::TakeChannels(const CReadOptions& a_Options) {
    m_nChannels = m_Meta->m_nChannels;
    if (a_Options.m_nChannels && *a_Options.m_nChannels != m_nChannels)
        throw CRecordingError("'" + m_Name + "' holds " + std::to_string(m_nChannels) +
                              " channels by its core:num_channels, " + a_Options.m_Names.m_Channels + " says " +
                              std::to_string(*a_Options.m_nChannels));
}

void CRecordingReader::PrepareCheck(std::uint64_t a_nBytes, const std::string& a_DataName,
                                    const std::string& a_MetaName, const CReadOptions& a_Options) {
    const nlohmann::json& global = m_Meta->m_Json["global"];
    if (!a_Options.m_bVerify || !global.contains("core:sha512"))
        return;
    const nlohmann::json& hash = global["core:sha512"];
    const std::string advice =
        a_Options.m_Names.m_NoVerify.empty() ? "" : "; give " + a_Options.m_Names.m_NoVerify + " to read it anyway";
    if (!hash.is_string() || !IsSha512Hex(hash.get<std::string>()))
        throw CRecordingError("'" + a_MetaName + "' has a core:sha512 that is not 128 hex digits" + advice);
    m_pCheck = std::make_unique<CDataCheck>(hash.get<std::string>(), a_nBytes, a_DataName, a_MetaName, advice);
}

void CRecordingReader::Verify() const {
    if (!m_pCheck)
        return;
    // An archive member is read from the archive's start each time: in few,
    // large pieces.
    const std::uint64_t piece = m_pData ? std::uint64_t{4} << 20 : std::uint64_t{64} << 20;
    std::vector<unsigned char> bytes;
    for (std::uint64_t at = m_pCheck->Next(); at < m_pCheck->Size(); at = m_pCheck->Next()) {
        const auto n = static_cast<std::size_t>(std::min(piece, m_pCheck->Size() - at));
        bytes.resize(n);
        ReadBytes(at, n, bytes.data());
    }
    m_pCheck->Conclude();
}

const std::vector<CGap>& CRecordingReader::Gaps() const {
    static const std::vector<CGap> s_None;
    return m_Meta ? m_Meta->m_Gaps : s_None;
}

void CRecordingReader::ReadBytes(std::uint64_t a_nPos, std::size_t a_nBytes, unsigned char* a_pOut) const {
    if (m_pData)
        m_pData->ReadAt(a_nPos, a_nBytes, a_pOut);
    else
        ReadArchiveRange(m_Archive, m_ArchiveMember, a_nPos, a_nBytes, a_pOut);
    if (m_pCheck)
        m_pCheck->Feed(a_nPos, a_nBytes, a_pOut);
}

void CRecordingReader::Read(std::uint64_t a_nOffset, std::uint64_t a_nCount, Ipp64fc* a_pOut) const {
    if (m_nChannels != 1)
        throw CRecordingError("'" + m_Name + "' holds " + std::to_string(m_nChannels) +
                              " channels; read them one at a time");
    ReadChannel(0, a_nOffset, a_nCount, a_pOut);
}

void CRecordingReader::RequireWindow(std::uint64_t a_nOffset, std::uint64_t a_nCount) const {
    if (a_nOffset >= m_nSamples || a_nCount > m_nSamples - a_nOffset)
        throw CRecordingError("window of '" + m_Name + "' (offset " + std::to_string(a_nOffset) + ", count " +
                                  std::to_string(a_nCount) + ") lies outside its " + std::to_string(m_nSamples) +
                                  " samples",
                              NALVOR_ERROR_ARGUMENT);
}

void CRecordingReader::ReadChannel(int a_nChannel, std::uint64_t a_nOffset, std::uint64_t a_nCount,
                                   Ipp64fc* a_pOut) const {
    if (a_nChannel < 0 || a_nChannel >= m_nChannels)
        throw CRecordingError("'" + m_Name + "' has no channel " + std::to_string(a_nChannel) + " (it holds " +
                                  std::to_string(m_nChannels) + ")",
                              NALVOR_ERROR_ARGUMENT);
    RequireWindow(a_nOffset, a_nCount);
    Ipp64fc* const outs[] = {a_pOut};
    ReadStrided(a_nChannel, a_nChannel + 1, a_nOffset, a_nCount, outs);
}

void CRecordingReader::ReadFrames(std::uint64_t a_nOffset, std::uint64_t a_nCount, Ipp64fc* const* a_ppOut) const {
    RequireWindow(a_nOffset, a_nCount);
    ReadStrided(0, m_nChannels, a_nOffset, a_nCount, a_ppOut);
}

// a_ppOut[0] receives channel a_nFirst.
void CRecordingReader::ReadStrided(int a_nFirst, int a_nLast, std::uint64_t a_nOffset, std::uint64_t a_nCount,
                                   Ipp64fc* const* a_ppOut) const {
    const std::size_t bps = m_Type.SampleBytes();
    const std::size_t frame = bps * static_cast<std::size_t>(m_nChannels);
    const std::uint64_t chunk = m_pData ? std::max<std::uint64_t>(1, kReadChunkBytes / frame) : a_nCount;
    // The library's own layout needs no decoding: read straight into place.
    const bool direct = m_nChannels == 1 && IsHostComplexDouble(m_Type);
    // Kept from call to call (one per thread, as calls may run at once).
    static thread_local CScratchBuffer<unsigned char> s_Raw;
    const std::uint64_t end = a_nOffset + a_nCount;
    for (const CSegment& s : m_Segments) {
        const std::uint64_t last = std::min(end, s.m_nFirstSample + s.m_nSamples);
        for (std::uint64_t first = std::max(a_nOffset, s.m_nFirstSample); first < last; first += chunk) {
            const auto count = static_cast<std::size_t>(std::min(chunk, last - first));
            const std::uint64_t at = s.m_nByteOffset + (first - s.m_nFirstSample) * frame;
            if (direct) {
                if (a_ppOut[0] != nullptr)
                    ReadBytes(at, count * frame, reinterpret_cast<unsigned char*>(a_ppOut[0] + (first - a_nOffset)));
                continue;
            }
            unsigned char* raw = s_Raw.Get(count * frame);
            ReadBytes(at, count * frame, raw);
            for (int c = a_nFirst; c < a_nLast; ++c)
                if (a_ppOut[c - a_nFirst] != nullptr)
                    DecodeStrided(raw + bps * static_cast<std::size_t>(c), count, frame, m_Type,
                                  a_ppOut[c - a_nFirst] + (first - a_nOffset));
        }
    }
}

std::vector<CGap> CRecordingReader::GapsInside(std::uint64_t a_nOffset, std::uint64_t a_nCount) const {
    std::vector<CGap> inside;
    for (const CGap& g : Gaps())
        if (g.m_nSample > a_nOffset && g.m_nSample - a_nOffset < a_nCount)
            inside.push_back(g);
    return inside;
}

COutputPlan OutputPlanOf(const CRecordingReader& a_Source) {
    COutputPlan plan;
    plan.m_Type = a_Source.Type();
    plan.m_nChannels = a_Source.Channels();
    if (a_Source.Meta())
        plan.m_Meta = *a_Source.Meta();
    plan.m_Inputs = a_Source.Files();
    return plan;
}

void CheckOutputPath(const std::string& a_Path, const COutputPlan& a_Plan) {
    const bool sigmf = a_Plan.m_Meta.has_value();
    if (EndsWith(a_Path, kArchiveSuffix))
        throw CRecordingError("'" + a_Path + "': SigMF archives are read, not written; name a .sigmf-meta output");
    const bool pairName = EndsWith(a_Path, kMetaSuffix) || EndsWith(a_Path, kDataSuffix);
    if (!sigmf && pairName)
        throw CRecordingError("'" + a_Path + "' names a SigMF file, but a raw input gives a raw output");
    const std::string base = sigmf ? StripPairSuffix(a_Path) : a_Path;
    const std::optional<CDatatype> byName = DatatypeOfExtension(Extension(base));
    if (byName && *byName != a_Plan.m_Type)
        throw CRecordingError("'" + a_Path + "' names " + byName->ShortName() +
                              " by its extension, but the samples are " + a_Plan.m_Type.ShortName() +
                              " (outputs keep the input's datatype)");
    const std::vector<std::string> outputs =
        sigmf ? std::vector<std::string>{base + kMetaSuffix, base + kDataSuffix} : std::vector<std::string>{a_Path};
    for (const std::string& out : outputs)
        RequireNotAnInput(out, a_Plan.m_Inputs);
}

std::size_t WriteRecording(const std::string& a_Path, const COutputPlan& a_Plan, const Ipp64fc* a_pSamples,
                           std::size_t a_nCount, const std::string& a_Comment, const nlohmann::json& a_Applied) {
    CRecordingWriter writer(a_Path, a_Plan);
    writer.Append(a_pSamples, a_nCount / static_cast<std::size_t>(a_Plan.m_nChannels));
    return writer.Commit(a_Comment, a_Applied);
}

} // namespace nalvor_rec
