// Where an output's bytes go. A path that names standard output ("-",
// /dev/stdout) or resolves, through any symlinks, to a FIFO, a character
// device or a socket is a stream: it is written into directly, since
// replacing it by a file would break whoever reads it (and, as root, take a
// system's /dev/stdout or /dev/null). Any other path is a file, replaced as
// a whole: a symlink is followed to the file it names, which is replaced in
// its own directory, so that the link stays a link.
#ifndef NALVOR_RECORDING_OUTPUT_TARGET_H
#define NALVOR_RECORDING_OUTPUT_TARGET_H

#include <string>

namespace nalvor_rec {

struct COutputTarget {
    std::string m_Path;             // the file to replace, or the stream's path
    const char* m_Stream = nullptr; // what the stream is ("standard output", "a FIFO", ...), or null for a file
};

// Throws CRecordingError for a block device (a disk is never an output) and
// for a chain of symlinks that does not end.
COutputTarget ResolveOutput(const std::string& a_Dest);

// Opens a stream target for writing; throws CRecordingError naming a_Dest.
// Standard output is its descriptor, 1, not reopened.
int OpenStream(const std::string& a_Dest, const COutputTarget& a_Target);

// True when writing a_Dest writes to this process's standard output, so that
// results meant for it go to standard error instead.
bool IsStandardOutput(const std::string& a_Dest);

} // namespace nalvor_rec

#endif
