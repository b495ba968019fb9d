#include "temporaries.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace nalvor_rec {
namespace {

constexpr const char* kMarker = ".nalvor-";

// Registered paths, read by the signal handler: fixed storage and atomic
// states, since a handler may neither allocate nor lock.
constexpr int kSlots = 64;
constexpr std::size_t kPathBytes = 4096;
enum : int { kFree, kFilling, kInUse };
struct SSlot {
    std::atomic<int> m_nState{kFree};
    char m_Path[kPathBytes];
};
SSlot g_Slots[kSlots];

std::atomic<int> g_nHolding{0};
std::atomic<int> g_nHeldSignal{0};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveRegistered() {
    for (SSlot& s : g_Slots)
        if (s.m_nState.load(std::memory_order_acquire) == kInUse)
            ::unlink(s.m_Path);
}

void EndBy(int a_nSignal) {
    RemoveRegistered();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(a_nSignal, &dfl, nullptr);
    ::raise(a_nSignal); // delivered once the handler returns: it is blocked inside it
}

void OnSignal(int a_nSignal) {
    const int saved = errno;
    if (g_nHolding.load() > 0) {
        g_nHeldSignal.store(a_nSignal);
        errno = saved;
        return;
    }
    EndBy(a_nSignal);
    errno = saved;
}

std::string NameOf(const std::string& a_Path) {
    const std::size_t slash = a_Path.find_last_of('/');
    return slash == std::string::npos ? a_Path : a_Path.substr(slash + 1);
}

std::string DirectoryOf(const std::string& a_Path) {
    const std::size_t slash = a_Path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : a_Path.substr(0, slash);
}

// This machine's name as a temporary's name holds it: a directory shared
// with other machines (or containers) holds their temporaries too, whose
// process ids mean nothing here.
std::string HostTag() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0')
        return "localhost";
    std::string tag(host);
    for (char& c : tag)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
            c = '_';
    return tag;
}

// The process id in a temporary's name made on this machine for NAME
// (".NAME.nalvor-HOST-PID-HEX"), or 0 when a_Entry is none.
long PidOfTemporary(const std::string& a_Entry, const std::string& a_Name, const std::string& a_Host) {
    const std::string prefix = "." + a_Name + kMarker + a_Host + "-";
    if (a_Entry.size() <= prefix.size() + 17 || a_Entry.compare(0, prefix.size(), prefix) != 0)
        return 0;
    const std::string hex = a_Entry.substr(a_Entry.size() - 16);
    const std::string pid = a_Entry.substr(prefix.size(), a_Entry.size() - 17 - prefix.size());
    if (a_Entry[a_Entry.size() - 17] != '-' || hex.find_first_not_of("0123456789abcdef") != std::string::npos ||
        pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stol(pid);
}

bool ProcessGone(long a_nPid) { return ::kill(static_cast<pid_t>(a_nPid), 0) != 0 && errno == ESRCH; }

} // namespace

std::string TemporaryNameBeside(const std::string& a_Dest) {
    static std::mt19937_64 s_Rng{std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32)};
    const std::size_t slash = a_Dest.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : a_Dest.substr(0, slash + 1);
    char suffix[48];
    static const std::string s_Host = HostTag();
    std::snprintf(suffix, sizeof suffix, "-%ld-%016llx", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(s_Rng()));
    return dir + "." + NameOf(a_Dest) + kMarker + s_Host + suffix;
}

void RemoveStaleTemporaries(const std::string& a_Dest) {
    const std::string dir = DirectoryOf(a_Dest), name = NameOf(a_Dest), host = HostTag();
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
        return; // the output's own creation reports a directory that cannot be read
    while (const dirent* e = ::readdir(d)) {
        const long pid = PidOfTemporary(e->d_name, name, host);
        if (pid == 0 || pid == static_cast<long>(::getpid()) || !ProcessGone(pid))
            continue;
        const std::string path = dir + "/" + e->d_name;
        struct stat st {};
        // Only files: a temporary is never anything else.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(path.c_str());
    }
    ::closedir(d);
}

CTemporary::CTemporary(const std::string& a_Path) {
    if (a_Path.size() >= kPathBytes)
        return; // left to the destructors alone
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (g_Slots[i].m_nState.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(g_Slots[i].m_Path, a_Path.c_str(), a_Path.size() + 1);
            g_Slots[i].m_nState.store(kInUse, std::memory_order_release);
            m_nSlot = i;
            return;
        }
    }
}

CTemporary& CTemporary::operator=(CTemporary&& a_Other) noexcept {
    if (this != &a_Other) {
        Release();
        m_nSlot = a_Other.m_nSlot;
        a_Other.m_nSlot = -1;
    }
    return *this;
}

void CTemporary::Release() {
    if (m_nSlot >= 0)
        g_Slots[m_nSlot].m_nState.store(kFree, std::memory_order_release);
    m_nSlot = -1;
}

void CleanUpOnSignals() {
    for (const int sig : kSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue; // nohup and the like: an ignored signal stays ignored
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        for (const int other : kSignals)
            sigaddset(&sa.sa_mask, other);
        ::sigaction(sig, &sa, nullptr);
    }
}

CSignalsHeld::CSignalsHeld() { g_nHolding.fetch_add(1); }

CSignalsHeld::~CSignalsHeld() {
    if (g_nHolding.fetch_sub(1) == 1) {
        const int held = g_nHeldSignal.exchange(0);
        if (held != 0)
            EndBy(held);
    }
}

} // namespace nalvor_rec
