// The progress line of long work: samples done, samples per second and time
// left, on standard error, rewritten in place (\r) at most four times a
// second. Shown when the work has run two seconds and standard error is a
// terminal, always with --progress, never with --quiet; standard output (and
// with it --json) is never touched.
#ifndef NALVOR_TOOLS_PROGRESS_H
#define NALVOR_TOOLS_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace CLI {
class App;
} // namespace CLI

namespace nalvor_cli {

enum class EProgress { kAuto, kShown, kQuiet };

// --progress and --quiet; both given is refused.
EProgress ProgressMode(bool a_bProgress, bool a_bQuiet);

// Declares --progress and --quiet on a command.
void AddProgress(CLI::App* a_pCmd, bool& a_bProgress, bool& a_bQuiet);

class CProgress {
public:
    // a_nTotal: the samples the work will do, when known (a stream's is not).
    CProgress(EProgress a_eMode, const std::string& a_What, std::optional<std::uint64_t> a_nTotal);
    ~CProgress();
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;

    void Update(std::uint64_t a_nDone);
    // The last line, ended by a newline, when any line was or must be shown.
    void Finish();

private:
    using CClock = std::chrono::steady_clock;
    void Print(std::uint64_t a_nDone, bool a_bLast);

    EProgress m_eMode;
    std::string m_What;
    std::optional<std::uint64_t> m_nTotal;
    CClock::time_point m_Start, m_LastPrint;
    bool m_bShown = false, m_bFinished = false, m_bTerminal = false;
    std::uint64_t m_nDone = 0;
};

} // namespace nalvor_cli

#endif
