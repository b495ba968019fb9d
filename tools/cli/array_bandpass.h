// array --bandpass K: every channel's response across the band against the
// reference (NalvorEstimateBandpass) over the window, with the equaliser's
// own error (NalvorDesignEqualiser), as JSON, text, and the calibration
// file's record.
#ifndef NALVOR_TOOLS_ARRAY_BANDPASS_H
#define NALVOR_TOOLS_ARRAY_BANDPASS_H

#include "cli_recording.h"

#include "nalvor_recording.hpp"

#include "nalvor_analysis.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace nalvor_cli {

struct CBandpassResult {
    int m_nChannel = 0;
    NalvorBandpass m_Summary{};
    std::vector<NalvorSubband> m_Bands;
    NalvorEqualiserError m_Equaliser{};
    bool m_bEqualiser = false; // designed: some sub-band is strong
};

// Checks K and the window (one call's length at most) before anything is read.
void CheckBandpass(int a_nSubbands, std::uint64_t a_nCount);

// One result per channel of a_Others, in their order; throws CCliError
// naming the channel the library refuses.
std::vector<CBandpassResult> MeasureBandpass(const CChannelSet& a_Set, int a_nReference,
                                             const std::vector<int>& a_Others, std::uint64_t a_nOffset,
                                             std::uint64_t a_nCount, int a_nSubbands, unsigned a_nThreads);

nlohmann::json DescribeBandpass(const CBandpassResult& a_R, std::optional<double> a_fRate);
nalvor_rec::CBandpassCorrection BandpassCorrection(const CBandpassResult& a_R);
void PrintBandpassText(const CBandpassResult& a_R);

// The names of NALVOR_BANDPASS_* in output and calibration files, and back
// (-1 for none).
const char* BandpassModelName(int a_nModel);
int BandpassModelOf(const std::string& a_Name);

} // namespace nalvor_cli

#endif
