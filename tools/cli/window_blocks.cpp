#include "window_blocks.h"

#include "cli_error.h"
#include "nalvor_recording.hpp"

#include <cstdlib>
#include <vector>

namespace nalvor_cli {
namespace {

void ReadBlock(const nalvor_rec::CRecordingReader& a_Reader, std::uint64_t a_nStart, std::size_t a_nCount,
               std::vector<Ipp64fc>& a_Out) {
    a_Out.resize(a_nCount);
    a_Reader.Read(a_nStart, a_nCount, a_Out.data());
    const std::int64_t bad = nalvor_rec::FirstNonFinite(a_Out.data(), a_Out.size());
    if (bad >= 0)
        throw CCliError("'" + a_Reader.Name() + "' has a sample that is NaN or infinite (sample " +
                        std::to_string(a_nStart + static_cast<std::uint64_t>(bad)) + ")");
}

// An all-zero block has no estimate (NaN), and nothing could combine it.
void RequireSignal(const nalvor_rec::CRecordingReader& a_Reader, const std::vector<Ipp64fc>& a_Block,
                   const std::string& a_Where) {
    for (const Ipp64fc& v : a_Block)
        if (v.re != 0 || v.im != 0)
            return;
    throw CCliError(a_Where + " of '" + a_Reader.Name() + "' hold no signal: their samples are all zero");
}

} // namespace

std::uint64_t EstimateBlockLimit() {
    if (const char* forced = std::getenv("NALVOR_ESTIMATE_BLOCK")) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(forced, &end, 10);
        if (end == forced || *end != '\0' || n < 2 || n > NALVOR_MAX_ESTIMATE_LENGTH)
            throw CCliError("NALVOR_ESTIMATE_BLOCK must be a number of samples from 2 to 8388608");
        return n;
    }
    return NALVOR_MAX_ESTIMATE_LENGTH;
}

std::vector<NalvorBlock> WindowBlocks(std::uint64_t a_nCount) {
    const auto count = static_cast<std::int64_t>(a_nCount), limit = static_cast<std::int64_t>(EstimateBlockLimit());
    std::int64_t pieces = 0;
    std::vector<NalvorBlock> blocks;
    for (int pass = 0; pass < 2; ++pass) { // the count, then the pieces
        if (NalvorSplitWindow(count, limit, blocks.data(), static_cast<std::int64_t>(blocks.size()), &pieces) != 0)
            throw CCliError(std::string("the window cannot be split: ") + NalvorAnalysisLastError());
        blocks.resize(static_cast<std::size_t>(pieces));
    }
    return blocks;
}

std::uint64_t EstimateBlocks(std::uint64_t a_nCount) { return WindowBlocks(a_nCount).size(); }

CPathEstimate EstimateInBlocks(const nalvor_rec::CRecordingReader& a_A, const nalvor_rec::CRecordingReader& a_B,
                               std::uint64_t a_nOffset, std::uint64_t a_nCount, EMethod a_eMethod,
                               CProgress& a_Progress) {
    std::vector<NalvorEstimate> est;
    std::vector<Ipp64fc> a, b;
    for (const NalvorBlock& piece : WindowBlocks(a_nCount)) {
        const auto first = static_cast<std::uint64_t>(piece.start),
                   end = first + static_cast<std::uint64_t>(piece.samples);
        const auto n = static_cast<std::size_t>(piece.samples);
        ReadBlock(a_A, a_nOffset + first, n, a);
        ReadBlock(a_B, a_nOffset + first, n, b);
        const std::string where = "samples " + std::to_string(a_nOffset + first) + " to " +
                                  std::to_string(a_nOffset + end - 1) + " of the window";
        RequireSignal(a_A, a, where);
        RequireSignal(a_B, b, where);
        est.push_back(EstimateWithStds(a.data(), b.data(), static_cast<int>(n), a_eMethod, where));
        a_Progress.Update(end);
    }
    a_Progress.Finish();
    NalvorEstimate combined{};
    if (NalvorCombineWindow(est.data(), static_cast<int>(est.size()), &combined) != 0)
        throw CCliError(std::string("the window's blocks cannot be combined: ") + NalvorAnalysisLastError());
    return PathEstimateOf(combined, a_eMethod);
}

} // namespace nalvor_cli
