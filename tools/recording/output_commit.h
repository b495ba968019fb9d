// Outputs written so that no recording is lost or mixed: each file is written
// to a fresh temporary file beside its destination (created exclusively,
// never through a symlink), flushed to disk, and renamed into place only when
// every file of the output is complete. The files of a SigMF pair are renamed
// under an advisory lock (flock on a lock file beside them, OUT.sigmf-meta.lock,
// left in place: removing it would let two writers lock different files), so that
// concurrent writers leave one run's complete pair; if a rename fails, the
// files already renamed are put back as they were.
#ifndef NALVOR_RECORDING_OUTPUT_COMMIT_H
#define NALVOR_RECORDING_OUTPUT_COMMIT_H

#include "background_writer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nalvor_rec {

class COutputFile {
public:
    // Creates the temporary file; throws CRecordingError when it cannot, or
    // when a_Dest is a device, a FIFO or a socket, which an output never
    // replaces.
    explicit COutputFile(const std::string& a_Dest);
    // Removes the temporary file unless it was committed.
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // Queues the bytes for the file's writer thread (background_writer.h);
    // throws the failure of an earlier write.
    void Write(const void* a_pData, std::size_t a_nBytes);
    void Write(const std::string& a_Text) { Write(a_Text.data(), a_Text.size()); }
    // Waits for every write, flushes the data to disk and closes the file;
    // throws on a write error.
    void Finish();

    const std::string& Dest() const { return m_Dest; }
    const std::string& TempPath() const { return m_TempPath; }
    void MarkCommitted() { m_bCommitted = true; }

private:
    void WriteNow(const unsigned char* a_pData, std::size_t a_nBytes); // on the writer's thread
    void StartWriteback();

    std::string m_Dest, m_TempPath;
    int m_nFd = -1;
    std::uint64_t m_nWritten = 0, m_nFlushed = 0; // the writer thread's
    bool m_bCommitted = false;
    std::unique_ptr<CBackgroundWriter> m_pWriter;
};

// Renames the finished files into place in order, as one (see above), holding
// a lock on a_LockPath unless it is empty (one file is replaced atomically by
// its rename). Throws CRecordingError, leaving every destination as it was,
// when one fails.
void CommitOutputs(const std::vector<COutputFile*>& a_Files, const std::string& a_LockPath = std::string());

// A unique name for a new file beside a_Dest (in its directory).
std::string TemporaryNameBeside(const std::string& a_Dest);

} // namespace nalvor_rec

#endif
