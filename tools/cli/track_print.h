// A track's result (track_result.h) as JSON (every block and the summary),
// CSV (one row per channel and block) or text (each channel's summary). The
// three read the same result: the CSV's numbers are the JSON's, digit for
// digit.
#ifndef NALVOR_TOOLS_TRACK_PRINT_H
#define NALVOR_TOOLS_TRACK_PRINT_H

#include "track_result.h"

#include <nlohmann/json.hpp>

namespace nalvor_cli {

nlohmann::json DescribeTrack(const CTrackResult& a_R);
void PrintTrackCsv(const CTrackResult& a_R);
void PrintTrackText(const CTrackResult& a_R);

} // namespace nalvor_cli

#endif
