// SigMF archives: tar files (NAME.sigmf) holding one or more recordings as
// DIR/REC.sigmf-meta + DIR/REC.sigmf-data, read with libarchive. Members are
// read in one pass from the start, so any window of a recording can be read
// without unpacking the archive.
#ifndef NALVOR_RECORDING_SIGMF_ARCHIVE_H
#define NALVOR_RECORDING_SIGMF_ARCHIVE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nalvor_rec {

// An archive on disk (m_Path) or in memory (m_pData, m_nSize; for tests).
struct CArchiveSource {
    std::string m_Path;
    const unsigned char* m_pData = nullptr;
    std::size_t m_nSize = 0;
    std::string Name() const { return m_Path.empty() ? std::string("archive in memory") : m_Path; }
};

struct CArchiveRecording {
    std::string m_Name;       // the member's path less ".sigmf-meta" ("rec/rec")
    std::string m_MetaMember; // paths inside the archive
    std::string m_DataMember;
    std::uint64_t m_nDataBytes = 0;
};

// The recordings of an archive: every .sigmf-meta member with its
// .sigmf-data. Throws CRecordingError for a file that is not a tar archive,
// and for metadata without data.
std::vector<CArchiveRecording> ListArchive(const CArchiveSource& a_Source);

// The recording a_Wanted names (its full name or its last path part); with an
// empty a_Wanted the only one. Throws, listing the recordings, otherwise.
CArchiveRecording PickRecording(const CArchiveSource& a_Source, const std::string& a_Wanted);

// A member's whole text, refused when longer than a_nMaxBytes.
std::string ReadArchiveText(const CArchiveSource& a_Source, const std::string& a_Member, std::size_t a_nMaxBytes);

// a_nBytes of a member from a_nPos; throws when the member is shorter.
void ReadArchiveRange(const CArchiveSource& a_Source, const std::string& a_Member, std::uint64_t a_nPos,
                      std::size_t a_nBytes, unsigned char* a_pOut);

} // namespace nalvor_rec

#endif
