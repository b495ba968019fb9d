// An input file opened for reading at any position. Only regular files are
// taken: a directory, a FIFO, a pipe or a device has no size to check a
// recording against, and reading one would block or never end.
#ifndef NALVOR_RECORDING_INPUT_FILE_H
#define NALVOR_RECORDING_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nalvor_rec {

// A file's identity, the same through every path and link that reaches it.
struct CFileId {
    std::uint64_t m_nDevice = 0, m_nInode = 0;
    bool operator==(const CFileId& a_Other) const {
        return m_nDevice == a_Other.m_nDevice && m_nInode == a_Other.m_nInode;
    }
};

// The identity of the file a path names (following links), or nothing when
// there is none.
std::optional<CFileId> FileIdOf(const std::string& a_Path);

// Throws CRecordingError unless a_Path names an existing regular file.
void RequireRegularFile(const std::string& a_Path);

// The guard of every output: throws CRecordingError (NALVOR_ERROR_ARGUMENT)
// when a_Path names one of a_Inputs, by any path or link, since writing it
// would destroy the input.
void RequireNotAnInput(const std::string& a_Path, const std::vector<CFileId>& a_Inputs);

class CInputFile {
public:
    // Throws CRecordingError for a missing, unreadable or non-regular file.
    explicit CInputFile(const std::string& a_Path);
    ~CInputFile();
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;

    std::uint64_t Size() const { return m_nSize; }
    const CFileId& Id() const { return m_Id; }
    const std::string& Path() const { return m_Path; }
    // Reads exactly a_nBytes at a_nPos; throws when the file is shorter.
    void ReadAt(std::uint64_t a_nPos, std::size_t a_nBytes, unsigned char* a_pOut) const;
    // The whole file, refused when longer than a_nMaxBytes.
    std::string ReadAll(std::size_t a_nMaxBytes) const;

private:
    std::string m_Path;
    int m_nFd = -1;
    std::uint64_t m_nSize = 0;
    CFileId m_Id;
};

} // namespace nalvor_rec

#endif
