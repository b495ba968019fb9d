#include "progress.h"

#include "cli_error.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <unistd.h>

namespace nalvor_cli {
namespace {

constexpr double kQuietSeconds = 2.0;     // work shorter than this shows no line by itself
constexpr double kIntervalSeconds = 0.25; // at most four lines a second

double Seconds(std::chrono::steady_clock::duration a_d) { return std::chrono::duration<double>(a_d).count(); }

std::string Clock(double a_fSeconds) {
    const auto s = static_cast<unsigned long long>(a_fSeconds + 0.5);
    char text[48];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", s / 60, s % 60);
    return text;
}

} // namespace

EProgress ProgressMode(bool a_bProgress, bool a_bQuiet) {
    if (a_bProgress && a_bQuiet)
        throw CUsageError("--progress and --quiet contradict each other");
    return a_bProgress ? EProgress::kShown : a_bQuiet ? EProgress::kQuiet : EProgress::kAuto;
}

void AddProgress(CLI::App* a_pCmd, bool& a_bProgress, bool& a_bQuiet) {
    a_pCmd->add_flag("--progress", a_bProgress, "show the progress line on stderr even when it is not a terminal");
    a_pCmd->add_flag("--quiet", a_bQuiet, "never show the progress line");
}

CProgress::CProgress(EProgress a_eMode, const std::string& a_What, std::optional<std::uint64_t> a_nTotal)
    : m_eMode(a_eMode), m_What(a_What), m_nTotal(a_nTotal), m_Start(CClock::now()), m_LastPrint(m_Start) {
    m_bTerminal = ::isatty(STDERR_FILENO) == 1;
}

CProgress::~CProgress() {
    if (m_bShown && !m_bFinished)
        std::fputc('\n', stderr); // an error message follows on a line of its own
}

void CProgress::Update(std::uint64_t a_nDone) {
    m_nDone = a_nDone;
    if (m_eMode == EProgress::kQuiet || (m_eMode == EProgress::kAuto && !m_bTerminal))
        return;
    const CClock::time_point now = CClock::now();
    if (m_eMode == EProgress::kAuto && Seconds(now - m_Start) < kQuietSeconds)
        return;
    if (m_bShown && Seconds(now - m_LastPrint) < kIntervalSeconds)
        return;
    m_LastPrint = now;
    Print(a_nDone, false);
}

void CProgress::Finish() {
    if (m_bFinished)
        return;
    m_bFinished = true;
    if (m_bShown || m_eMode == EProgress::kShown)
        Print(m_nDone, true);
}

void CProgress::Print(std::uint64_t a_nDone, bool a_bLast) {
    const double elapsed = Seconds(CClock::now() - m_Start);
    const double rate = elapsed > 0 ? static_cast<double>(a_nDone) / elapsed : 0.0;
    std::string line = "nalvor " + m_What + ": " + std::to_string(a_nDone);
    if (m_nTotal && *m_nTotal > 0) {
        char pct[32];
        std::snprintf(pct, sizeof pct, " (%.1f%%)",
                      100.0 * static_cast<double>(a_nDone) / static_cast<double>(*m_nTotal));
        line += " of " + std::to_string(*m_nTotal) + " samples" + pct;
    } else {
        line += " samples";
    }
    char speed[64];
    std::snprintf(speed, sizeof speed, ", %.3g Msamples/s", rate / 1e6);
    line += speed;
    if (a_bLast)
        line += ", done in " + Clock(elapsed);
    else if (m_nTotal && rate > 0 && *m_nTotal >= a_nDone)
        line += ", " + Clock(static_cast<double>(*m_nTotal - a_nDone) / rate) + " left";
    // Spaces clear what a longer earlier line left on the terminal.
    std::fprintf(stderr, "\r%-78s%s", line.c_str(), a_bLast ? "\n" : "");
    std::fflush(stderr);
    m_bShown = true;
}

} // namespace nalvor_cli
