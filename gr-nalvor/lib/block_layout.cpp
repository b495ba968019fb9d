#include "block_layout.h"

#include "nalvor_analysis.h"

#include <stdexcept>
#include <string>

namespace gr {
namespace nalvor {
namespace {

std::int64_t checked_block(int a_nBlock) {
    // The analysis layer lays blocks of any length from 1; a track estimates
    // them from NALVOR_LEAST_BLOCK on.
    if (a_nBlock < NALVOR_LEAST_BLOCK)
        throw std::invalid_argument("estimate_cc: block must be at least " + std::to_string(NALVOR_LEAST_BLOCK) +
                                    " samples, the shortest a track measures its coherence and stds on, not " +
                                    std::to_string(a_nBlock));
    return a_nBlock;
}

std::int64_t checked_hop(int a_nBlock, int a_nHop) {
    if (a_nHop < 0)
        throw std::invalid_argument("estimate_cc: hop must be 0 (the block) or more, not " + std::to_string(a_nHop));
    return a_nHop == 0 ? a_nBlock : a_nHop;
}

} // namespace

block_layout::block_layout(int a_nBlock, int a_nHop) {
    const std::int64_t block = checked_block(a_nBlock), hop = checked_hop(a_nBlock, a_nHop);
    // The shared rule decides what it lays: one block over a recording of one.
    std::int64_t count = 0;
    if (NalvorLayBlocks(block, block, hop, 0, nullptr, 0, &count) != 0)
        throw std::invalid_argument(std::string("estimate_cc: block ") + std::to_string(block) + ", hop " +
                                    std::to_string(hop) + ": " + NalvorAnalysisLastError());
    d_nBlock = static_cast<std::uint64_t>(block);
    d_nHop = static_cast<std::uint64_t>(hop);
}

std::uint64_t block_layout::start(std::uint64_t a_nCourse, std::uint64_t a_nIndex) const {
    return a_nCourse + a_nIndex * d_nHop;
}

double block_layout::time(std::uint64_t a_nStart, std::optional<double> a_fRate) const {
    double t = 0;
    if (NalvorBlockTime(static_cast<std::int64_t>(a_nStart), static_cast<std::int64_t>(d_nBlock), a_fRate.value_or(0),
                        static_cast<std::int64_t>(d_nHop), &t) != 0)
        throw std::runtime_error(std::string("estimate_cc: no time for the block at sample ") +
                                 std::to_string(a_nStart) + ": " + NalvorAnalysisLastError());
    return t;
}

} // namespace nalvor
} // namespace gr
