#include "atomic_file.h"

#include "cli_error.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace nalvor_cli {

CAtomicFile::CAtomicFile(const std::string& a_Path) : m_Path(a_Path), m_TempPath(a_Path + ".nalvor-partial") {
    m_Stream.open(m_TempPath, std::ios::binary | std::ios::trunc);
    if (!m_Stream)
        throw CCliError("cannot create output file '" + a_Path + "'");
}

CAtomicFile::~CAtomicFile() {
    if (m_bCommitted)
        return;
    if (m_Stream.is_open())
        m_Stream.close();
    std::error_code ignored;
    std::filesystem::remove(m_TempPath, ignored);
}

void CAtomicFile::Write(const void* a_pData, std::size_t a_nBytes) {
    m_Stream.write(static_cast<const char*>(a_pData), static_cast<std::streamsize>(a_nBytes));
    if (!m_Stream)
        throw CCliError("cannot write output file '" + m_Path + "'");
}

void CAtomicFile::Close() {
    m_Stream.close();
    if (!m_Stream)
        throw CCliError("cannot write output file '" + m_Path + "'");
}

void CAtomicFile::Commit() {
    if (m_Stream.is_open())
        Close();
    std::error_code error;
    std::filesystem::rename(m_TempPath, m_Path, error);
    if (error)
        throw CCliError("cannot rename output file into place as '" + m_Path + "': " + error.message());
    m_bCommitted = true;
}

} // namespace nalvor_cli
