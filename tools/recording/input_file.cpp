#include "input_file.h"

#include "recording_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nalvor_rec {
namespace {

void RequireRegular(const struct stat& a_St, const std::string& a_Path) {
    if (S_ISDIR(a_St.st_mode))
        throw CRecordingError("'" + a_Path + "' is a directory, not a recording", NALVOR_ERROR_IO);
    if (!S_ISREG(a_St.st_mode))
        throw CRecordingError(
            "'" + a_Path +
                "' is not a regular file (pipes, FIFOs and devices are not read: save the samples to a "
                "file first)",
            NALVOR_ERROR_ARGUMENT);
}

CFileId IdOf(const struct stat& a_St) {
    return CFileId{static_cast<std::uint64_t>(a_St.st_dev), static_cast<std::uint64_t>(a_St.st_ino)};
}

} // namespace

void RequireNotAnInput(const std::string& a_Path, const std::vector<CFileId>& a_Inputs) {
    const std::optional<CFileId> id = FileIdOf(a_Path);
    if (id && std::find(a_Inputs.begin(), a_Inputs.end(), *id) != a_Inputs.end())
        throw CRecordingError("'" + a_Path + "' is an input of this run; writing it would destroy the input",
                              NALVOR_ERROR_ARGUMENT);
}

std::optional<CFileId> FileIdOf(const std::string& a_Path) {
    struct stat st {};
    if (::stat(a_Path.c_str(), &st) != 0)
        return std::nullopt;
    return IdOf(st);
}

void RequireRegularFile(const std::string& a_Path) {
    struct stat st {};
    if (::stat(a_Path.c_str(), &st) != 0)
        throw CRecordingError("cannot open '" + a_Path + "': " + std::strerror(errno), NALVOR_ERROR_IO);
    RequireRegular(st, a_Path);
}

CInputFile::CInputFile(const std::string& a_Path) : m_Path(a_Path) {
    RequireRegularFile(a_Path);
    // Non-blocking, so that a file swapped for a FIFO after the check cannot
    // hang the open; fstat below then refuses it.
    m_nFd = ::open(a_Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_nFd < 0)
        throw CRecordingError("cannot open '" + a_Path + "': " + std::strerror(errno), NALVOR_ERROR_IO);
    struct stat st {};
    if (::fstat(m_nFd, &st) != 0) {
        ::close(m_nFd);
        throw CRecordingError("cannot read '" + a_Path + "': " + std::strerror(errno), NALVOR_ERROR_IO);
    }
    try {
        RequireRegular(st, a_Path);
    } catch (...) {
        ::close(m_nFd);
        throw;
    }
    m_nSize = static_cast<std::uint64_t>(st.st_size);
    m_Id = IdOf(st);
}

CInputFile::~CInputFile() {
    if (m_nFd >= 0)
        ::close(m_nFd);
}

void CInputFile::ReadAt(std::uint64_t a_nPos, std::size_t a_nBytes, unsigned char* a_pOut) const {
    std::size_t done = 0;
    while (done < a_nBytes) {
        const ssize_t n = ::pread(m_nFd, a_pOut + done, a_nBytes - done, static_cast<off_t>(a_nPos + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw CRecordingError("cannot read '" + m_Path + "': " + std::strerror(errno), NALVOR_ERROR_IO);
        if (n == 0)
            throw CRecordingError("'" + m_Path + "' ended early: it shrank while being read", NALVOR_ERROR_IO);
        done += static_cast<std::size_t>(n);
    }
}

std::string CInputFile::ReadAll(std::size_t a_nMaxBytes) const {
    if (m_nSize > a_nMaxBytes)
        throw CRecordingError("'" + m_Path + "' is " + std::to_string(m_nSize) + " bytes; at most " +
                              std::to_string(a_nMaxBytes) + " are read");
    std::string text(static_cast<std::size_t>(m_nSize), '\0');
    ReadAt(0, text.size(), reinterpret_cast<unsigned char*>(&text[0]));
    return text;
}

} // namespace nalvor_rec
