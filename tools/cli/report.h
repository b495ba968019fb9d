// Printing of results: aligned text lines for people, one JSON object for
// programs (--json).
#ifndef NALVOR_TOOLS_REPORT_H
#define NALVOR_TOOLS_REPORT_H

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace nalvor_cli {

// Delay, phase and gain with their derived units:
// {"delay_samples", "delay_seconds" (null without a sample rate), "phase_rad",
//  "phase_deg", "gain", "gain_db"}.
nlohmann::json DescribeTpg(double a_fTime, double a_fPhase, double a_fGain, std::optional<double> a_fSampleRate);

// Prints a DescribeTpg object as three text lines under a_Title.
void PrintTpg(const std::string& a_Title, const nlohmann::json& a_Tpg);

// Prints a_Result as JSON on one line, followed by a newline.
void PrintJson(const nlohmann::json& a_Result);

} // namespace nalvor_cli

#endif
