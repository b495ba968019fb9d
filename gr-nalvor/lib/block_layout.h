// Where estimate_cc lays its blocks and when they are. The rule is the
// track's, from the analysis layer, as `nalvor track` uses it: whole blocks of
// `block` samples every `hop` samples (NalvorLayBlocks), the same limits, and
// the same time for each (NalvorBlockTime). What is the stream's own: its
// blocks are counted from the start of a course, which restarts at a retune
// or a gap, and a stream, whose end is not known, has no short last block.
#ifndef INCLUDED_NALVOR_BLOCK_LAYOUT_H
#define INCLUDED_NALVOR_BLOCK_LAYOUT_H

#include <cstdint>
#include <optional>

namespace gr {
namespace nalvor {

class block_layout {
public:
    // hop 0 means block. Throws std::invalid_argument for a block the track
    // refuses (under NALVOR_LEAST_BLOCK, or above NALVOR_MAX_ESTIMATE_LENGTH)
    // or a negative hop.
    block_layout(int a_nBlock, int a_nHop);

    std::uint64_t block() const { return d_nBlock; }
    std::uint64_t hop() const { return d_nHop; }
    // The first sample of block a_nIndex of the course from a_nCourse.
    std::uint64_t start(std::uint64_t a_nCourse, std::uint64_t a_nIndex) const;
    // The block's time as the track takes it: its centre in seconds with a
    // rate, else in hops.
    double time(std::uint64_t a_nStart, std::optional<double> a_fRate) const;

private:
    std::uint64_t d_nBlock, d_nHop;
};

} // namespace nalvor
} // namespace gr

#endif
