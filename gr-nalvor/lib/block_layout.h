// Where estimate_cc lays its blocks: from the start of each course, a block
// of `block` samples every `hop` samples (hop 0 meaning block).
#ifndef INCLUDED_NALVOR_BLOCK_LAYOUT_H
#define INCLUDED_NALVOR_BLOCK_LAYOUT_H

#include <cstdint>

namespace gr {
namespace nalvor {

struct block_layout {
    std::uint64_t block, hop;
};

// Throws std::invalid_argument for a block under 1 or above what the refined
// estimate takes (NALVOR_MAX_ESTIMATE_LENGTH), or a negative hop.
block_layout block_layout_of(int a_nBlock, int a_nHop);

} // namespace nalvor
} // namespace gr

#endif
