#include "output_target.h"

#include "recording_error.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace nalvor_rec {
namespace {

constexpr const char* kStandardOutput = "standard output";
// As the kernel's own limit on a chain of links.
constexpr int kMaxLinks = 40;

// The names of this process's standard output: written through its
// descriptor, whatever it is, as a shell's redirection means.
bool NamesStandardOutput(const std::string& a_Dest) {
    return a_Dest == "-" || a_Dest == "/dev/stdout" || a_Dest == "/dev/fd/1" || a_Dest == "/proc/self/fd/1";
}

std::string Errno() { return std::strerror(errno); }

std::string Joined(const std::string& a_Link, const std::string& a_Target) {
    if (!a_Target.empty() && a_Target[0] == '/')
        return a_Target;
    const std::size_t slash = a_Link.find_last_of('/');
    return slash == std::string::npos ? a_Target : a_Link.substr(0, slash + 1) + a_Target;
}

// The path a dangling symlink leads to: the file an output creates there.
std::string FollowDangling(const std::string& a_Dest) {
    std::string path = a_Dest;
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0)
            throw CRecordingError("cannot follow the symlink '" + path + "': " + Errno(), NALVOR_ERROR_IO);
        path = Joined(path, std::string(target, static_cast<std::size_t>(n)));
    }
    throw CRecordingError("output '" + a_Dest + "' is a chain of more than 40 symlinks");
}

std::string Canonical(const std::string& a_Path) {
    char resolved[PATH_MAX];
    if (::realpath(a_Path.c_str(), resolved) == nullptr)
        throw CRecordingError("cannot follow the symlink '" + a_Path + "': " + Errno(), NALVOR_ERROR_IO);
    return resolved;
}

int ConnectSocket(const std::string& a_Dest) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (a_Dest.size() >= sizeof addr.sun_path)
        throw CRecordingError("output '" + a_Dest + "' is a socket whose path is too long to connect to");
    std::memcpy(addr.sun_path, a_Dest.c_str(), a_Dest.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw CRecordingError("cannot connect to the socket '" + a_Dest + "': " + Errno(), NALVOR_ERROR_IO);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const std::string why = Errno();
        ::close(fd);
        throw CRecordingError("cannot connect to the socket '" + a_Dest + "': " + why, NALVOR_ERROR_IO);
    }
    return fd;
}

} // namespace

COutputTarget ResolveOutput(const std::string& a_Dest) {
    if (NamesStandardOutput(a_Dest))
        return {a_Dest, kStandardOutput};
    struct stat st {};
    if (::stat(a_Dest.c_str(), &st) != 0) {
        if (errno == ELOOP)
            throw CRecordingError("output '" + a_Dest + "' is a chain of symlinks that does not end");
        return {errno == ENOENT ? FollowDangling(a_Dest) : a_Dest, nullptr};
    }
    if (S_ISFIFO(st.st_mode))
        return {a_Dest, "a FIFO"};
    if (S_ISCHR(st.st_mode))
        return {a_Dest, "a character device"};
    if (S_ISSOCK(st.st_mode))
        return {a_Dest, "a socket"};
    if (S_ISBLK(st.st_mode))
        throw CRecordingError("output '" + a_Dest + "' is a block device; recordings are not written onto disks");
    struct stat link {};
    const bool isLink = ::lstat(a_Dest.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    // The commit's rename would replace the link itself by a file.
    if (isLink && S_ISDIR(st.st_mode))
        throw CRecordingError("output '" + a_Dest + "' is a symlink to a directory; name a file");
    return {isLink && S_ISREG(st.st_mode) ? Canonical(a_Dest) : a_Dest, nullptr};
}

int OpenStream(const std::string& a_Dest, const COutputTarget& a_Target) {
    if (a_Target.m_Stream == kStandardOutput)
        return STDOUT_FILENO;
    if (std::strcmp(a_Target.m_Stream, "a socket") == 0)
        return ConnectSocket(a_Dest);
    // Opening a FIFO waits for its reader, as any writer into one does.
    int fd;
    do {
        fd = ::open(a_Dest.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw CRecordingError("cannot open output '" + a_Dest + "' (" + a_Target.m_Stream + "): " + Errno(),
                              NALVOR_ERROR_IO);
    return fd;
}

bool IsStandardOutput(const std::string& a_Dest) {
    if (NamesStandardOutput(a_Dest))
        return true;
    struct stat out {
    }, dest{};
    if (::fstat(STDOUT_FILENO, &out) != 0 || S_ISREG(out.st_mode) || ::stat(a_Dest.c_str(), &dest) != 0)
        return false;
    return out.st_dev == dest.st_dev && out.st_ino == dest.st_ino;
}

} // namespace nalvor_rec
