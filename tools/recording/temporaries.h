// The temporary files of a run (outputs being written, the previous files
// kept while a commit replaces them), and their removal when the run ends
// otherwise than by finishing.
//
// A temporary is named .NAME.nalvor-HOST-PID-RANDOM beside the file NAME it
// becomes, HOST and PID being the writing machine's name and process id. SIGINT, SIGTERM and SIGHUP
// (unless ignored when the program started) remove every temporary of the
// run and then end the process by the same signal, so that its parent sees
// the usual status; during a commit's renames they are held back until the
// renames are done, so that a SigMF pair is never left half-replaced by one
// of them. A run killed otherwise (SIGKILL, a power cut) leaves its
// temporaries: the next output to the same NAME removes those made on this
// machine whose process no longer exists.
#ifndef NALVOR_RECORDING_TEMPORARIES_H
#define NALVOR_RECORDING_TEMPORARIES_H

#include <string>

namespace nalvor_rec {

// A unique temporary name beside a_Dest (in its directory).
std::string TemporaryNameBeside(const std::string& a_Dest);

// Removes the temporaries beside a_Dest, made for a_Dest on this machine,
// whose process is gone.
void RemoveStaleTemporaries(const std::string& a_Dest);

// A temporary file's registration: while it lives, a signal removes the
// file. Release once the file is renamed or removed.
class CTemporary {
public:
    CTemporary() = default;
    explicit CTemporary(const std::string& a_Path);
    ~CTemporary() { Release(); }
    CTemporary(CTemporary&& a_Other) noexcept : m_nSlot(a_Other.m_nSlot) { a_Other.m_nSlot = -1; }
    CTemporary& operator=(CTemporary&& a_Other) noexcept;
    CTemporary(const CTemporary&) = delete;
    CTemporary& operator=(const CTemporary&) = delete;
    void Release();

private:
    int m_nSlot = -1;
};

// Installs the handlers of SIGINT, SIGTERM and SIGHUP described above.
void CleanUpOnSignals();

// While one lives, those signals wait (see above); the last to end delivers
// one that arrived meanwhile.
class CSignalsHeld {
public:
    CSignalsHeld();
    ~CSignalsHeld();
    CSignalsHeld(const CSignalsHeld&) = delete;
    CSignalsHeld& operator=(const CSignalsHeld&) = delete;
};

} // namespace nalvor_rec

#endif
