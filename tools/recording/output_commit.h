// Outputs written so that no recording is lost or mixed: each file is written
// to a fresh temporary file beside its destination (created exclusively,
// never through a symlink), flushed to disk, and renamed into place only when
// every file of the output is complete. The files of a SigMF pair are renamed
// under an advisory lock (flock on a lock file beside them, OUT.sigmf-meta.lock,
// left in place: removing it would let two writers lock different files), so that
// concurrent writers leave one run's complete pair; if a rename fails, the
// files already renamed are put back as they were. A destination that is a
// symlink to a file is followed: the file it names is replaced, the link
// stays. A stream (output_target.h) is written into directly, with nothing to
// commit, by the outputs that may stream. Temporaries are named and removed
// as temporaries.h says.
#ifndef NALVOR_RECORDING_OUTPUT_COMMIT_H
#define NALVOR_RECORDING_OUTPUT_COMMIT_H

#include "background_writer.h"
#include "sha512.h"
#include "temporaries.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nalvor_rec {

class COutputFile {
public:
    // Creates the temporary file, or opens a stream when a_bMayStream;
    // throws CRecordingError when it cannot, or when a_Dest is a stream and
    // a_bMayStream is false (the output needs a file).
    explicit COutputFile(const std::string& a_Dest, bool a_bMayStream = false);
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

    // Hashes the bytes as they are written (SHA-512); call before writing.
    void HashContent();
    // The hash's hex digits, once Finish has returned.
    const std::string& ContentSha512() const { return m_Sha512; }

    const std::string& Dest() const { return m_Dest; }
    // The file the commit replaces: a_Dest, or the file its symlink names.
    const std::string& Target() const { return m_Target; }
    const std::string& TempPath() const { return m_TempPath; }
    bool IsStream() const { return m_bStream; }
    void MarkCommitted() {
        m_bCommitted = true;
        m_Registered.Release();
    }

private:
    void WriteNow(const unsigned char* a_pData, std::size_t a_nBytes); // on the writer's thread
    void StartWriteback();
    void CreateTemporary();
    // Standard output is written through, never closed.
    bool OnStandardOutput() const { return m_bStream && m_nFd == 1; }

    std::string m_Dest, m_Target, m_TempPath;
    int m_nFd = -1;
    bool m_bStream = false;
    CTemporary m_Registered;
    // The hash, on a thread of its own beside the writer's: SHA-512 is
    // slower than the writes.
    std::unique_ptr<CSha512> m_pHash;
    std::unique_ptr<CBackgroundWriter> m_pHasher;
    std::string m_Sha512;
    std::uint64_t m_nWritten = 0, m_nFlushed = 0; // the writer thread's
    bool m_bCommitted = false;
    std::unique_ptr<CBackgroundWriter> m_pWriter;
};

// Renames the finished files into place in order, as one (see above), holding
// a lock on a_LockPath unless it is empty (one file is replaced atomically by
// its rename). Throws CRecordingError, leaving every destination as it was,
// when one fails.
void CommitOutputs(const std::vector<COutputFile*>& a_Files, const std::string& a_LockPath = std::string());

} // namespace nalvor_rec

#endif
