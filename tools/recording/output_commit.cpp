#include "output_commit.h"

#include "output_target.h"
#include "recording_error.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nalvor_rec {
namespace {

std::string DirectoryOf(const std::string& a_Path) {
    const std::size_t slash = a_Path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : a_Path.substr(0, slash);
}

std::string Errno() { return std::strerror(errno); }

// Makes the renames in a directory durable.
void SyncDirectory(const std::string& a_Dir) {
    const int fd = ::open(a_Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Creates a_Path fresh: fails if anything, a symlink included, is there.
int CreateExclusive(const std::string& a_Path) {
    return ::open(a_Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// Holds an exclusive flock on a lock file for its lifetime.
class CLock {
public:
    explicit CLock(const std::string& a_Path) {
        m_nFd = ::open(a_Path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_nFd < 0)
            throw CRecordingError("cannot open lock file '" + a_Path + "': " + Errno(), NALVOR_ERROR_IO);
        while (::flock(m_nFd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_nFd);
                throw CRecordingError("cannot lock '" + a_Path + "': " + Errno(), NALVOR_ERROR_IO);
            }
        }
    }
    ~CLock() { ::close(m_nFd); } // releases the lock
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

private:
    int m_nFd = -1;
};

// What is at a_Path that the rename committing an output must not replace,
// or null: a device node, a FIFO or a socket would be removed and become a
// regular file (as root, an output named /dev/null would take the system's
// null device). A directory is not replaced by the rename either; that
// failure is reported by the commit, which keeps every previous file.
const char* NotReplaceable(const std::string& a_Path) {
    struct stat st {};
    if (::lstat(a_Path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode))
        return nullptr;
    if (S_ISFIFO(st.st_mode))
        return "a FIFO";
    if (S_ISSOCK(st.st_mode))
        return "a socket";
    return "a device";
}

void RequireReplaceable(const std::string& a_Dest) {
    if (const char* what = NotReplaceable(a_Dest))
        throw CRecordingError("output '" + a_Dest + "' is " + what +
                              "; an output is written to a new file or replaces a regular file");
}

// A hard link to a destination's previous file, to put back if the commit
// fails; empty when there was none.
std::string KeepPrevious(const std::string& a_Dest, std::vector<CTemporary>& a_Registered) {
    RequireReplaceable(a_Dest); // again: it may have appeared since the output was begun
    struct stat st {};
    if (::lstat(a_Dest.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return std::string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string backup = TemporaryNameBeside(a_Dest);
        if (::link(a_Dest.c_str(), backup.c_str()) == 0) {
            a_Registered.emplace_back(backup);
            return backup;
        }
        if (errno != EEXIST)
            throw CRecordingError("cannot keep the previous '" + a_Dest + "' while replacing it: " + Errno(),
                                  NALVOR_ERROR_IO);
    }
    throw CRecordingError("cannot find a free temporary name beside '" + a_Dest + "'", NALVOR_ERROR_IO);
}

void Restore(const std::vector<COutputFile*>& a_Files, const std::vector<std::string>& a_Backups, std::size_t a_nDone) {
    for (std::size_t j = 0; j < a_nDone; ++j) {
        if (a_Files[j]->IsStream())
            continue;
        if (a_Backups[j].empty())
            ::unlink(a_Files[j]->Target().c_str());
        else
            ::rename(a_Backups[j].c_str(), a_Files[j]->Target().c_str());
    }
}

// A test's way to stop a commit between its renames (a process killed, or
// signalled, at the worst moment), without depending on timing:
// NALVOR_TEST_FAULT=kill-between-renames or term-between-renames.
void FaultBetweenRenames() {
    const char* fault = std::getenv("NALVOR_TEST_FAULT");
    if (fault == nullptr)
        return;
    if (std::strcmp(fault, "kill-between-renames") == 0)
        ::raise(SIGKILL);
    if (std::strcmp(fault, "term-between-renames") == 0)
        ::raise(SIGTERM);
}

} // namespace

COutputFile::COutputFile(const std::string& a_Dest, bool a_bMayStream) : m_Dest(a_Dest) {
    const COutputTarget target = ResolveOutput(a_Dest);
    m_Target = target.m_Path;
    if (target.m_Stream != nullptr) {
        if (!a_bMayStream)
            throw CRecordingError("output '" + a_Dest + "' is " + target.m_Stream +
                                  "; this output is written as a regular file: name one");
        m_nFd = OpenStream(a_Dest, target);
        m_bStream = true;
    } else {
        CreateTemporary();
    }
    try {
        m_pWriter = std::make_unique<CBackgroundWriter>(
            [this](const unsigned char* a_pData, std::size_t a_nBytes) { WriteNow(a_pData, a_nBytes); });
    } catch (...) {
        if (!m_bStream) {
            ::close(m_nFd);
            ::unlink(m_TempPath.c_str());
        } else if (!OnStandardOutput()) {
            ::close(m_nFd);
        }
        throw;
    }
}

void COutputFile::CreateTemporary() {
    RequireReplaceable(m_Target);
    RemoveStaleTemporaries(m_Target);
    for (int attempt = 0; attempt < 100 && m_nFd < 0; ++attempt) {
        m_TempPath = TemporaryNameBeside(m_Target);
        m_nFd = CreateExclusive(m_TempPath);
        if (m_nFd < 0 && errno != EEXIST)
            throw CRecordingError("cannot create output file '" + m_Dest + "': " + Errno(), NALVOR_ERROR_IO);
    }
    if (m_nFd < 0)
        throw CRecordingError("cannot create output file '" + m_Dest + "': no free temporary name", NALVOR_ERROR_IO);
    m_Registered = CTemporary(m_TempPath);
}

COutputFile::~COutputFile() {
    m_pHasher.reset(); // before the hash it updates
    m_pWriter.reset(); // before the file it writes to is closed
    if (m_nFd >= 0 && !OnStandardOutput())
        ::close(m_nFd);
    if (!m_bCommitted && !m_bStream)
        ::unlink(m_TempPath.c_str());
}

void COutputFile::HashContent() {
    m_pHash = std::make_unique<CSha512>();
    CSha512* hash = m_pHash.get();
    m_pHasher = std::make_unique<CBackgroundWriter>(
        [hash](const unsigned char* a_pData, std::size_t a_nBytes) { hash->Update(a_pData, a_nBytes); });
}

void COutputFile::Write(const void* a_pData, std::size_t a_nBytes) {
    if (!m_pWriter)
        throw CRecordingError("cannot write output file '" + m_Dest + "': it is already closed", NALVOR_ERROR_IO);
    m_pWriter->Write(a_pData, a_nBytes);
    if (m_pHasher)
        m_pHasher->Write(a_pData, a_nBytes);
}

void COutputFile::WriteNow(const unsigned char* a_pData, std::size_t a_nBytes) {
    const unsigned char* p = a_pData;
    while (a_nBytes > 0) {
        const ssize_t n = ::write(m_nFd, p, a_nBytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw CRecordingError(m_bStream ? "cannot write output '" + m_Dest + "': " + Errno() +
                                                  "; what was written of it is incomplete"
                                            : "cannot write output file '" + m_Dest + "': " + Errno(),
                                  NALVOR_ERROR_IO);
        p += n;
        a_nBytes -= static_cast<std::size_t>(n);
        m_nWritten += static_cast<std::uint64_t>(n);
    }
    StartWriteback();
}

// Long outputs: the written part goes to the disk while the rest is being
// computed, so the final fsync has little left to wait for.
void COutputFile::StartWriteback() {
    if (m_bStream)
        return;
#ifdef __linux__
    constexpr std::uint64_t kStep = std::uint64_t{8} << 20;
    if (m_nWritten - m_nFlushed < kStep)
        return;
    ::sync_file_range(m_nFd, static_cast<off64_t>(m_nFlushed), static_cast<off64_t>(m_nWritten - m_nFlushed),
                      SYNC_FILE_RANGE_WRITE);
    m_nFlushed = m_nWritten;
#endif
}

void COutputFile::Finish() {
    if (m_nFd < 0)
        return;
    m_pWriter->Drain();
    m_pWriter.reset();
    if (m_pHasher) {
        m_pHasher->Drain();
        m_pHasher.reset();
        m_Sha512 = m_pHash->HexDigest();
        m_pHash.reset();
    }
    // A stream has no disk to flush to; standard output stays open for
    // whatever the program prints after.
    const bool synced = m_bStream || ::fsync(m_nFd) == 0;
    const bool closed = OnStandardOutput() || ::close(m_nFd) == 0;
    m_nFd = -1;
    if (!synced || !closed)
        throw CRecordingError("cannot write output file '" + m_Dest + "': " + Errno(), NALVOR_ERROR_IO);
}

void CommitOutputs(const std::vector<COutputFile*>& a_Files, const std::string& a_LockPath) {
    if (a_Files.empty())
        return;
    for (COutputFile* f : a_Files)
        f->Finish();
    std::unique_ptr<CLock> lock;
    if (!a_LockPath.empty())
        lock = std::make_unique<CLock>(a_LockPath);
    std::vector<std::string> backups;
    std::vector<CTemporary> registered;
    try {
        for (COutputFile* f : a_Files)
            backups.push_back(f->IsStream() ? std::string() : KeepPrevious(f->Target(), registered));
    } catch (...) {
        for (const std::string& b : backups)
            if (!b.empty())
                ::unlink(b.c_str());
        throw;
    }
    const CSignalsHeld held; // the renames are one change
    for (std::size_t i = 0; i < a_Files.size(); ++i) {
        if (i > 0)
            FaultBetweenRenames();
        if (!a_Files[i]->IsStream() && ::rename(a_Files[i]->TempPath().c_str(), a_Files[i]->Target().c_str()) != 0) {
            const std::string why = Errno();
            Restore(a_Files, backups, i);
            for (std::size_t j = i; j < backups.size(); ++j)
                if (!backups[j].empty())
                    ::unlink(backups[j].c_str());
            throw CRecordingError("cannot rename output file into place as '" + a_Files[i]->Dest() + "': " + why +
                                      "; the previous output is kept",
                                  NALVOR_ERROR_IO);
        }
        a_Files[i]->MarkCommitted();
    }
    for (const std::string& b : backups)
        if (!b.empty())
            ::unlink(b.c_str());
    for (COutputFile* f : a_Files)
        if (!f->IsStream())
            SyncDirectory(DirectoryOf(f->Target()));
}

} // namespace nalvor_rec
