// Writes a file under a temporary name beside its destination and renames it
// into place only when every byte is written, so a failed run never leaves a
// half-written file behind.
#ifndef NALVOR_TOOLS_ATOMIC_FILE_H
#define NALVOR_TOOLS_ATOMIC_FILE_H

#include <fstream>
#include <string>

namespace nalvor_cli {

class CAtomicFile {
public:
    // Opens the temporary file; throws CCliError when it cannot be created.
    explicit CAtomicFile(const std::string& a_Path);
    // Removes the temporary file unless Commit succeeded.
    ~CAtomicFile();
    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;

    void Write(const void* a_pData, std::size_t a_nBytes);
    void Write(const std::string& a_Text) { Write(a_Text.data(), a_Text.size()); }
    // Flushes and closes the temporary file; throws CCliError on a write error.
    void Close();
    // Renames the closed temporary file to the destination.
    void Commit();

private:
    std::string m_Path;
    std::string m_TempPath;
    std::ofstream m_Stream;
    bool m_bCommitted = false;
};

} // namespace nalvor_cli

#endif
