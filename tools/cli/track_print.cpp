#include "track_print.h"

#include "path_estimate.h"
#include "report.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace nalvor_cli {
namespace {

using nlohmann::json;

json Number(double a_f) { return std::isfinite(a_f) ? json(a_f) : json(); }

json DescribeSummary(const NalvorDriftSummary& a_S, std::size_t a_nFailed, bool a_bSeconds) {
    return {{"rate_unit", a_bSeconds ? "second" : "block"},
            {"delay_rate", Number(a_S.delay_rate)},
            {"delay_rate_std", Number(a_S.delay_rate_std)},
            {"phase_rate", Number(a_S.phase_rate)},
            {"phase_rate_std", Number(a_S.phase_rate_std)},
            {"delay_chi2", Number(a_S.delay_chi2)},
            {"phase_chi2", Number(a_S.phase_chi2)},
            {"delay_mean_samples", Number(a_S.delay_mean)},
            {"delay_mean_std_samples", Number(a_S.delay_mean_std)},
            {"phase_circular_mean_rad", Number(a_S.phase_mean)},
            {"phase_resultant", Number(a_S.phase_resultant)},
            {"gain_mean", Number(a_S.gain_mean)},
            {"gain_mean_std", Number(a_S.gain_mean_std)},
            {"blocks", a_S.blocks},
            {"failed_blocks", a_nFailed},
            {"courses", a_S.courses},
            {"phase_jumps", a_S.phase_jumps},
            {"delay_jumps", a_S.delay_jumps}};
}

json DescribeBlock(const CTrackRow& a_R, std::optional<double> a_fRate) {
    const NalvorEstimate& e = a_R.m_Est.m_Est;
    json b = {{"start_sample", a_R.m_Block.m_nStart},
              {"start_seconds", a_fRate ? json(static_cast<double>(a_R.m_Block.m_nStart) / *a_fRate) : json()},
              {"samples", a_R.m_Block.m_nCount}};
    if (!a_R.m_Point) {
        b["error"] = a_R.m_Est.m_Error;
        return b;
    }
    const NalvorTrackPoint& p = *a_R.m_Point;
    b.update({{"delay_samples", e.time},
              {"phase_rad", e.phase},
              {"phase_unwrapped_rad", p.phase_unwrapped},
              {"gain", e.gain},
              {"delay_std_samples", e.time_std},
              {"phase_std_rad", e.phase_std},
              {"gain_std", e.gain_std},
              {"coherence", e.coherence},
              {"phase_jump", p.phase_jump != 0},
              {"delay_jump", p.delay_jump != 0},
              {"phase_residual_rad", p.predicted ? json(p.phase_residual) : json()},
              {"delay_residual_samples", p.predicted ? json(p.delay_residual) : json()},
              {"course", p.course},
              {"flags", FlagNames(e.flags)}});
    AddFreqOffset(b, e.freq_offset, e.freq_offset_std, a_fRate);
    // The sample of the recording where the path changed, within the block.
    b["change_at_sample"] =
        std::isfinite(e.change_at) ? json(static_cast<double>(a_R.m_Block.m_nStart) + e.change_at) : json();
    return b;
}

std::string CsvQuoted(const std::string& a_Text) {
    std::string out = "\"";
    for (char c : a_Text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// A list of flag names as one field: "low_snr;ambiguous".
std::string JoinedFlags(int a_nFlags, const char* a_Separator) {
    std::string out;
    for (const json& f : FlagNames(a_nFlags))
        out += (out.empty() ? "" : a_Separator) + f.get<std::string>();
    return out;
}

// Numbers as the JSON output writes them, so that the two agree digit for
// digit; nothing for a value the block does not have.
std::string Cell(double a_f) { return json(a_f).dump(); }
std::string Cell(std::uint64_t a_n) { return std::to_string(a_n); }
std::string Cell(bool a_b) { return a_b ? "true" : "false"; }

// The columns after "channel"; their order is the CSV's.
constexpr const char* kColumns[] = {
    "start_sample",      "start_seconds",   "samples",  "delay_samples", "phase_rad",  "phase_unwrapped_rad", "gain",
    "delay_std_samples", "phase_std_rad",   "gain_std", "coherence",     "phase_jump", "delay_jump",          "course",
    "freq_offset",       "freq_offset_std", "error",    "flags"};

std::vector<std::string> CsvCells(const CTrackRow& a_R, std::optional<double> a_fRate) {
    std::vector<std::string> cells{Cell(a_R.m_Block.m_nStart),
                                   a_fRate ? Cell(static_cast<double>(a_R.m_Block.m_nStart) / *a_fRate) : "",
                                   Cell(a_R.m_Block.m_nCount)};
    if (!a_R.m_Point) {
        cells.resize(std::size(kColumns) - 2);
        cells.push_back(CsvQuoted(a_R.m_Est.m_Error));
        cells.emplace_back();
        return cells;
    }
    const NalvorEstimate& e = a_R.m_Est.m_Est;
    const NalvorTrackPoint& p = *a_R.m_Point;
    const bool offset = std::isfinite(e.freq_offset_std); // measured (AddFreqOffset)
    for (const std::string& c :
         {Cell(e.time), Cell(e.phase), Cell(p.phase_unwrapped), Cell(e.gain), Cell(e.time_std), Cell(e.phase_std),
          Cell(e.gain_std), Cell(e.coherence), Cell(p.phase_jump != 0), Cell(p.delay_jump != 0),
          std::to_string(p.course), offset ? Cell(e.freq_offset) : "", offset ? Cell(e.freq_offset_std) : "",
          std::string(), CsvQuoted(JoinedFlags(e.flags, ";"))})
        cells.push_back(c);
    return cells;
}

// How many of a channel's blocks carry each flag, on one line (none when no block has any).
void PrintFlagCounts(const CTrackChannel& a_Ch) {
    std::map<std::string, std::size_t> counts;
    for (const CTrackRow& r : a_Ch.m_Rows)
        if (r.m_Point)
            for (const json& f : FlagNames(r.m_Est.m_Est.flags))
                ++counts[f.get<std::string>()];
    std::string line;
    for (const auto& [name, count] : counts)
        line += (line.empty() ? "" : ", ") + name + " in " + std::to_string(count);
    if (!line.empty())
        std::printf("  flags        %s of %zu blocks\n", line.c_str(), a_Ch.m_Rows.size());
}

// A summary's value as the text shows it: NaN where the JSON has null.
double Shown(double a_f) { return std::isfinite(a_f) ? a_f : NAN; }

void PrintChannelText(const CTrackChannel& a_Ch, bool a_bSeconds) {
    const NalvorDriftSummary& s = a_Ch.m_Summary;
    const char* unit = a_bSeconds ? "second" : "block";
    std::printf("channel %d: %d blocks, %d courses, %d phase jumps, %d delay jumps, %zu failed\n", a_Ch.m_nChannel,
                s.blocks, s.courses, s.phase_jumps, s.delay_jumps, a_Ch.m_nFailed);
    std::printf("  delay drift  %.6g +- %.2g samples/%s   mean %.9g +- %.2g samples\n", Shown(s.delay_rate),
                Shown(s.delay_rate_std), unit, Shown(s.delay_mean), Shown(s.delay_mean_std));
    std::printf("  phase drift  %.6g +- %.2g rad/%s   circular mean %.6f rad (resultant %.4f)\n", Shown(s.phase_rate),
                Shown(s.phase_rate_std), unit, Shown(s.phase_mean), Shown(s.phase_resultant));
    std::printf("  gain         mean %.7g +- %.2g\n", Shown(s.gain_mean), Shown(s.gain_mean_std));
    PrintFlagCounts(a_Ch);
}

} // namespace

json DescribeTrack(const CTrackResult& a_R) {
    const CTrackHead& h = a_R.m_Head;
    json result = {{"command", "track"},           {"reference", h.m_nReference},
                   {"block", h.m_nBlock},          {"hop", h.m_nHop},
                   {"block_count", a_R.m_nBlocks}, {"sample_rate", h.m_fRate ? json(*h.m_fRate) : json()},
                   {"channels", json::array()}};
    for (const CTrackChannel& t : a_R.m_Channels) {
        json ch = {{"channel", t.m_nChannel}, {"blocks", json::array()}};
        for (const CTrackRow& row : t.m_Rows)
            ch["blocks"].push_back(DescribeBlock(row, h.m_fRate));
        ch["summary"] = DescribeSummary(t.m_Summary, t.m_nFailed, h.m_fRate.has_value());
        result["channels"].push_back(ch);
    }
    return result;
}

void PrintTrackCsv(const CTrackResult& a_R) {
    std::printf("channel");
    for (const char* c : kColumns)
        std::printf(",%s", c);
    std::printf("\n");
    for (const CTrackChannel& ch : a_R.m_Channels)
        for (const CTrackRow& row : ch.m_Rows) {
            std::printf("%d", ch.m_nChannel);
            for (const std::string& cell : CsvCells(row, a_R.m_Head.m_fRate))
                std::printf(",%s", cell.c_str());
            std::printf("\n");
        }
}

void PrintTrackText(const CTrackResult& a_R) {
    const CTrackHead& h = a_R.m_Head;
    std::printf("%zu blocks of %llu samples, hop %llu, against channel %d\n", a_R.m_nBlocks,
                static_cast<unsigned long long>(h.m_nBlock), static_cast<unsigned long long>(h.m_nHop), h.m_nReference);
    for (const CTrackChannel& ch : a_R.m_Channels)
        PrintChannelText(ch, h.m_fRate.has_value());
}

} // namespace nalvor_cli
