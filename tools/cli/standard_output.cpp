#include "standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace nalvor_cli {

void GuardStandardStreams() {
    // Opened read-only for output and write-only for input: every use fails.
    const int modes[] = {O_WRONLY, O_RDONLY, O_RDONLY};
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", modes[fd]);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

int FinishStandardOutput(int a_nCode) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && !std::ferror(stdout))
        return a_nCode;
    // An earlier write's failure leaves the error flag, not its errno.
    std::fprintf(stderr, "nalvor: error: the results printed to standard output were lost or cut short%s%s\n",
                 flushed || error == 0 ? "" : ": ", flushed || error == 0 ? "" : std::strerror(error));
    return 1;
}

} // namespace nalvor_cli
