#include "report.h"

#include <cmath>
#include <cstdio>

namespace nalvor_cli {
namespace {

constexpr double kPi = 3.141592653589793;

double Num(const nlohmann::json& a_v) { return a_v.is_number() ? a_v.get<double>() : std::nan(""); }

} // namespace

nlohmann::json DescribeTpg(double a_fTime, double a_fPhase, double a_fGain, std::optional<double> a_fSampleRate) {
    nlohmann::json tpg = {{"delay_samples", a_fTime}, {"delay_seconds", nullptr},
                          {"phase_rad", a_fPhase},    {"phase_deg", a_fPhase * 180.0 / kPi},
                          {"gain", a_fGain},          {"gain_db", 20.0 * std::log10(a_fGain)}};
    if (a_fSampleRate)
        tpg["delay_seconds"] = a_fTime / *a_fSampleRate;
    return tpg;
}

void PrintTpg(const std::string& a_Title, const nlohmann::json& a_Tpg) {
    std::printf("%s\n", a_Title.c_str());
    std::printf("  delay  %.9g samples", Num(a_Tpg["delay_samples"]));
    if (a_Tpg["delay_seconds"].is_number())
        std::printf("  (%.9g s)", a_Tpg["delay_seconds"].get<double>());
    std::printf("\n  phase  %.9g rad  (%.6f deg)\n", Num(a_Tpg["phase_rad"]), Num(a_Tpg["phase_deg"]));
    std::printf("  gain   %.9g  (%.6f dB)\n", Num(a_Tpg["gain"]), Num(a_Tpg["gain_db"]));
}

void PrintJson(const nlohmann::json& a_Result) { std::printf("%s\n", a_Result.dump().c_str()); }

} // namespace nalvor_cli
