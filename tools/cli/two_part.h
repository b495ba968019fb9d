// What calibrate and measure share: two-part captures (a reference part, a
// gap and a measurement part in each of two recordings), their layout
// checked and loaded, both parts estimated and the change between them
// formed, printed as text or JSON, and the options of both commands.
#ifndef NALVOR_TOOLS_TWO_PART_H
#define NALVOR_TOOLS_TWO_PART_H

#include "commands.h"
#include "path_estimate.h"
#include "report.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace nalvor_cli {

// The layout of two-part captures, checked against both recordings (before
// their samples are read) so that the library is never handed an empty part
// or one longer than it takes.
struct CLayout {
    int m_nRef1, m_nRef2, m_nGap;
};

// Opens both captures of calibrate or measure, checks the layout, loads them.
struct CPair {
    CRecording m_A, m_B;
    CLayout m_Layout;
};

// What Measure adds to the reference estimate before the change is formed;
// Calibrate's are 0, 0 and 1, which change nothing.
struct CCorrections {
    double m_fTime = 0, m_fPhase = 0, m_fGain = 1;
};

struct CTwoPartResult {
    EMethod m_eMethod = EMethod::kRefined;
    double m_fTimeDiff = 0, m_fPhaseDiff = 0, m_fGainRatio = 0, m_fRefTime = 0, m_fRefPhase = 0, m_fRefGain = 0;
    CSpread m_Ref;                                                       // of the (corrected) reference estimate
    double m_fTimeDiffStd = 0, m_fPhaseDiffStd = 0, m_fGainRatioStd = 0; // of the change
    int m_nRefFlags = 0, m_nMeasFlags = 0;
};

// Opens both captures, checks the layout (the options', else a_pCal's) and
// loads them; throws when a part holds no signal.
CPair LoadPair(const CTwoPartArgs& a_Args, const nalvor_rec::CCalibration* a_pCal);

int Samples(const CRecording& a_Rec);

// Throws naming a_Call when an export's status is not 0.
void RequireSuccess(int a_nStatus, const char* a_Call);

// Both estimates of a two-part capture with the method asked for. With the
// core method the values are taken from the export itself (a_Export), which
// NalvorEstimateCore matches bit for bit; the analysis adds the stds.
CTwoPartResult EstimateTwoPart(const CPair& a_Pair, EMethod a_eMethod, const CCorrections& a_C,
                               const std::function<void(CTwoPartResult&)>& a_Export);

nlohmann::json DescribeTwoPart(const char* a_Command, const CTwoPartResult& a_R, const CLayout& a_L,
                               std::optional<double> a_fRate);
void PrintTwoPart(const CTwoPartResult& a_R, std::optional<double> a_fRate);

// The options calibrate and measure both have.
void AddTwoPart(CLI::App* a_pCmd, CTwoPartArgs& a_Args);

} // namespace nalvor_cli

#endif
