// The delay, phase and gain estimate every estimating command runs: the
// refined estimate of nalvor_analysis.h by default, or the export's own
// (EstTimePhaseGain) with --method core, each with its uncertainty and the
// analysis flags. Refusals of the analysis library become CCliError with its
// reason.
#ifndef NALVOR_TOOLS_PATH_ESTIMATE_H
#define NALVOR_TOOLS_PATH_ESTIMATE_H

#include "nalvor.h"
#include "nalvor_analysis.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace nalvor_cli {

enum class EMethod { kRefined, kCore };

// The passes the refined estimate and NalvorEstimateCore start from.
constexpr int kAnalysisPasses = 3;

// The method of the estimate when none is asked for (NalvorChooseMethod): the
// refined one for the usual passes, else the core one (the export alone).
EMethod DefaultMethod(int a_nPasses);

// "refined" or "core"; throws CCliError for anything else.
EMethod ParseMethod(const std::string& a_Name);
const char* MethodName(EMethod a_eMethod);

// Stds are missing only for the core estimate with other than three passes,
// for which the analysis library has no formulas.
struct CPathEstimate {
    EMethod m_eMethod = EMethod::kRefined;
    double m_fTime = 0, m_fPhase = 0, m_fGain = 0;
    std::optional<double> m_fTimeStd, m_fPhaseStd, m_fGainStd, m_fCoherence;
    int m_nFlags = 0;     // NALVOR_FLAG_* bits
    double m_fPeriod = 0; // samples, with NALVOR_FLAG_AMBIGUOUS
    // Cycles per sample; the std is NaN where the method does not measure it.
    std::optional<double> m_fFreqOffset, m_fFreqOffsetStd;
};

// Estimates b against a over a_n samples of each. a_nPasses is the core
// estimate's pass count; the refined estimate needs kAnalysisPasses.
// a_Where names the samples in messages ("the window", "the reference part").
CPathEstimate EstimatePath(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_n, EMethod a_eMethod, int a_nPasses,
                           const std::string& a_Where);

// The analysis library's estimate itself (refined, or core with its three
// passes), for blocks to be combined by NalvorCombineEstimates, and the
// estimate it makes.
NalvorEstimate EstimateWithStds(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_n, EMethod a_eMethod,
                                const std::string& a_Where);
CPathEstimate PathEstimateOf(const NalvorEstimate& a_E, EMethod a_eMethod);

// The flags as a list of names: "low_snr", "fallback", "large_delay",
// "inconsistent", "ambiguous", "no_signal".
nlohmann::json FlagNames(int a_nFlags);

// One warning line on stderr for each flag set, naming a_Where.
void WarnFlags(const CPathEstimate& a_Estimate, const std::string& a_Where);

// The frequency offset's fields: "freq_offset" and "freq_offset_std" in
// cycles per sample, "freq_offset_hz" and "freq_offset_std_hz" (null
// without a sample rate); null where it is not measured.
void AddFreqOffset(nlohmann::json& a_Out, double a_fCycles, double a_fStd, std::optional<double> a_fRate);
// a_f with 6 significant digits.
std::string FormatNumber(double a_f);
// A period in samples, to a tenth: periods of a million samples keep their units.
std::string FormatPeriod(double a_f);

// A std as JSON: the number, or null when unknown.
nlohmann::json StdJson(const std::optional<double>& a_fStd);

} // namespace nalvor_cli

#endif
