#include "sigmf_archive.h"

#include "input_file.h"
#include "recording_error.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <map>
#include <memory>

namespace nalvor_rec {
namespace {

const std::string kMetaSuffix = ".sigmf-meta";
const std::string kDataSuffix = ".sigmf-data";

using ArchivePtr = std::unique_ptr<struct archive, int (*)(struct archive*)>;

bool EndsWith(const std::string& a_s, const std::string& a_Suffix) {
    return a_s.size() >= a_Suffix.size() && a_s.compare(a_s.size() - a_Suffix.size(), a_Suffix.size(), a_Suffix) == 0;
}

std::string LastPart(const std::string& a_Path) {
    const std::size_t slash = a_Path.find_last_of('/');
    return slash == std::string::npos ? a_Path : a_Path.substr(slash + 1);
}

[[noreturn]] void Fail(struct archive* a_p, const CArchiveSource& a_Source, const char* a_What) {
    const char* why = archive_error_string(a_p);
    throw CRecordingError("'" + a_Source.Name() + "' " + a_What + ": " + (why ? why : "unknown error"));
}

ArchivePtr Open(const CArchiveSource& a_Source) {
    if (!a_Source.m_Path.empty())
        RequireRegularFile(a_Source.m_Path);
    ArchivePtr a(archive_read_new(), archive_read_free);
    if (!a)
        throw CRecordingError("out of memory opening '" + a_Source.Name() + "'");
    archive_read_support_format_tar(a.get());
    const int status = a_Source.m_Path.empty() ? archive_read_open_memory(a.get(), a_Source.m_pData, a_Source.m_nSize)
                                               : archive_read_open_filename(a.get(), a_Source.m_Path.c_str(), 1 << 16);
    if (status != ARCHIVE_OK)
        Fail(a.get(), a_Source, "is not a SigMF archive (a tar file)");
    return a;
}

// Calls a_Visit(entry) for each regular member until it returns true.
template <class F> void ForEachMember(struct archive* a_p, const CArchiveSource& a_Source, F a_Visit) {
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a_p, &entry);
        if (status == ARCHIVE_EOF)
            return;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            Fail(a_p, a_Source, "is not a readable SigMF archive (a tar file)");
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_pathname(entry) == nullptr)
            continue;
        if (a_Visit(entry))
            return;
    }
}

// Skips a_nBytes of the current member's data; false when it ends first.
bool Skip(struct archive* a_p, const CArchiveSource& a_Source, std::uint64_t a_nBytes) {
    unsigned char buffer[1 << 14];
    while (a_nBytes > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(a_nBytes, sizeof buffer));
        const la_ssize_t n = archive_read_data(a_p, buffer, chunk);
        if (n < 0)
            Fail(a_p, a_Source, "cannot be read");
        if (n == 0)
            return false;
        a_nBytes -= static_cast<std::uint64_t>(n);
    }
    return true;
}

bool ReadExactly(struct archive* a_p, const CArchiveSource& a_Source, std::size_t a_nBytes, unsigned char* a_pOut) {
    std::size_t done = 0;
    while (done < a_nBytes) {
        const la_ssize_t n = archive_read_data(a_p, a_pOut + done, a_nBytes - done);
        if (n < 0)
            Fail(a_p, a_Source, "cannot be read");
        if (n == 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

template <class F> void WithMember(const CArchiveSource& a_Source, const std::string& a_Member, F a_Read) {
    ArchivePtr a = Open(a_Source);
    bool found = false;
    ForEachMember(a.get(), a_Source, [&](struct archive_entry* a_pEntry) {
        if (a_Member != archive_entry_pathname(a_pEntry))
            return false;
        found = true;
        a_Read(a.get(), a_pEntry);
        return true;
    });
    if (!found)
        throw CRecordingError("'" + a_Source.Name() + "' has no member '" + a_Member + "'");
}

} // namespace

std::vector<CArchiveRecording> ListArchive(const CArchiveSource& a_Source) {
    ArchivePtr a = Open(a_Source);
    std::map<std::string, std::uint64_t> members;
    ForEachMember(a.get(), a_Source, [&](struct archive_entry* a_pEntry) {
        const la_int64_t size = archive_entry_size_is_set(a_pEntry) ? archive_entry_size(a_pEntry) : 0;
        members[archive_entry_pathname(a_pEntry)] = static_cast<std::uint64_t>(std::max<la_int64_t>(size, 0));
        return false;
    });
    std::vector<CArchiveRecording> recordings;
    for (const auto& [path, size] : members) {
        (void)size;
        if (!EndsWith(path, kMetaSuffix))
            continue;
        CArchiveRecording rec;
        rec.m_Name = path.substr(0, path.size() - kMetaSuffix.size());
        rec.m_MetaMember = path;
        rec.m_DataMember = rec.m_Name + kDataSuffix;
        const auto data = members.find(rec.m_DataMember);
        if (data == members.end())
            throw CRecordingError("'" + a_Source.Name() + "' holds '" + path + "' but not '" + rec.m_DataMember + "'");
        rec.m_nDataBytes = data->second;
        recordings.push_back(rec);
    }
    if (recordings.empty())
        throw CRecordingError("'" + a_Source.Name() + "' holds no SigMF recording (no .sigmf-meta member)");
    return recordings;
}

CArchiveRecording PickRecording(const CArchiveSource& a_Source, const std::string& a_Wanted) {
    const std::vector<CArchiveRecording> all = ListArchive(a_Source);
    std::vector<CArchiveRecording> hits;
    for (const CArchiveRecording& r : all)
        if (a_Wanted.empty() || r.m_Name == a_Wanted || LastPart(r.m_Name) == a_Wanted)
            hits.push_back(r);
    if (hits.size() == 1)
        return hits.front();
    std::string names;
    for (const CArchiveRecording& r : all)
        names += (names.empty() ? "" : ", ") + r.m_Name;
    if (hits.empty())
        throw CRecordingError("'" + a_Source.Name() + "' holds no recording named '" + a_Wanted + "' (it holds " +
                              names + ")");
    throw CRecordingError("'" + a_Source.Name() + "' holds several recordings (" + names +
                          "); name one as ARCHIVE.sigmf:NAME");
}

std::string ReadArchiveText(const CArchiveSource& a_Source, const std::string& a_Member, std::size_t a_nMaxBytes) {
    std::string text;
    WithMember(a_Source, a_Member, [&](struct archive* a_p, struct archive_entry*) {
        unsigned char buffer[1 << 14];
        for (;;) {
            const la_ssize_t n = archive_read_data(a_p, buffer, sizeof buffer);
            if (n < 0)
                Fail(a_p, a_Source, "cannot be read");
            if (n == 0)
                break;
            if (text.size() + static_cast<std::size_t>(n) > a_nMaxBytes)
                throw CRecordingError("'" + a_Source.Name() + "' member '" + a_Member + "' is longer than " +
                                      std::to_string(a_nMaxBytes) + " bytes");
            text.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        }
    });
    return text;
}

void ReadArchiveRange(const CArchiveSource& a_Source, const std::string& a_Member, std::uint64_t a_nPos,
                      std::size_t a_nBytes, unsigned char* a_pOut) {
    WithMember(a_Source, a_Member, [&](struct archive* a_p, struct archive_entry*) {
        if (!Skip(a_p, a_Source, a_nPos) || !ReadExactly(a_p, a_Source, a_nBytes, a_pOut))
            throw CRecordingError("'" + a_Source.Name() + "' member '" + a_Member + "' ends early");
    });
}

} // namespace nalvor_rec
