// Printing of results: aligned text lines for people, one JSON object for
// programs (--json).
#ifndef NALVOR_TOOLS_REPORT_H
#define NALVOR_TOOLS_REPORT_H

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string>

namespace nalvor_cli {

// Delay, phase and gain with their derived units:
// {"delay_samples", "delay_seconds" (null without a sample rate), "phase_rad",
//  "phase_deg", "gain", "gain_db"}.
nlohmann::json DescribeTpg(double a_fTime, double a_fPhase, double a_fGain, std::optional<double> a_fSampleRate);

// Standard deviations of delay (samples), phase (rad) and gain (linear);
// an unknown one is left out of the text. The rate turns the delay's into
// seconds.
struct CSpread {
    std::optional<double> m_fTime, m_fPhase, m_fGain;
    std::optional<double> m_fSampleRate;
};

// " ± S" for a std a_fScale * a_fStd, or "" when it is unknown.
std::string PlusMinus(const std::optional<double>& a_fStd, double a_fScale = 1.0);

// Delay (samples), phase (rad) and gain (linear) of one estimate.
struct CTpgValues {
    double m_fTime, m_fPhase, m_fGain;
};

// Prints a_Tpg as three text lines under a_Title, in the units of
// DescribeTpg (seconds when a_Spread has the sample rate), each value with
// its std when a_Spread knows it.
void PrintTpg(const std::string& a_Title, const CTpgValues& a_Tpg, const CSpread& a_Spread);

// Prints a_Result as JSON on one line, followed by a newline (on a_pTo:
// stderr when standard output carries samples).
void PrintJson(const nlohmann::json& a_Result, std::FILE* a_pTo = stdout);

} // namespace nalvor_cli

#endif
