#include "report.h"

#include "nalvor_pi.h"

#include <cmath>
#include <cstdio>

namespace nalvor_cli {
namespace {

constexpr double kPi = NALVOR_PI;

} // namespace

nlohmann::json DescribeTpg(double a_fTime, double a_fPhase, double a_fGain, std::optional<double> a_fSampleRate) {
    nlohmann::json tpg = {{"delay_samples", a_fTime}, {"delay_seconds", nullptr},
                          {"phase_rad", a_fPhase},    {"phase_deg", a_fPhase * 180.0 / kPi},
                          {"gain", a_fGain},          {"gain_db", 20.0 * std::log10(a_fGain)}};
    if (a_fSampleRate)
        tpg["delay_seconds"] = a_fTime / *a_fSampleRate;
    return tpg;
}

std::string PlusMinus(const std::optional<double>& a_fStd, double a_fScale) {
    if (!a_fStd)
        return "";
    char text[40];
    std::snprintf(text, sizeof text, " \u00b1 %.2g", *a_fStd * a_fScale);
    return text;
}

void PrintTpg(const std::string& a_Title, const CTpgValues& a_Tpg, const CSpread& a_Spread) {
    const double gain = a_Tpg.m_fGain;
    // First order: d(20 log10 g) = 20 / ln(10) * dg / g.
    const double dbPerGain = 20.0 / std::log(10.0) / gain;
    std::printf("%s\n", a_Title.c_str());
    std::printf("  delay  %.9g%s samples", a_Tpg.m_fTime, PlusMinus(a_Spread.m_fTime).c_str());
    if (a_Spread.m_fSampleRate)
        std::printf("  (%.9g%s s)", a_Tpg.m_fTime / *a_Spread.m_fSampleRate,
                    PlusMinus(a_Spread.m_fTime, 1.0 / *a_Spread.m_fSampleRate).c_str());
    std::printf("\n  phase  %.9g%s rad  (%.6f%s deg)\n", a_Tpg.m_fPhase, PlusMinus(a_Spread.m_fPhase).c_str(),
                a_Tpg.m_fPhase * 180.0 / kPi, PlusMinus(a_Spread.m_fPhase, 180.0 / kPi).c_str());
    std::printf("  gain   %.9g%s  (%.6f%s dB)\n", gain, PlusMinus(a_Spread.m_fGain).c_str(), 20.0 * std::log10(gain),
                PlusMinus(a_Spread.m_fGain, dbPerGain).c_str());
}

void PrintJson(const nlohmann::json& a_Result, std::FILE* a_pTo) {
    std::fprintf(a_pTo, "%s\n", a_Result.dump().c_str());
}

} // namespace nalvor_cli
