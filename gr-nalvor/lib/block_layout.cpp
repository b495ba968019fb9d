#include "block_layout.h"

#include "nalvor.h"

#include <stdexcept>
#include <string>

namespace gr {
namespace nalvor {

block_layout block_layout_of(int a_nBlock, int a_nHop) {
    if (a_nBlock < 1 || a_nBlock > NALVOR_MAX_ESTIMATE_LENGTH)
        throw std::invalid_argument("estimate_cc: block must be from 1 to " +
                                    std::to_string(NALVOR_MAX_ESTIMATE_LENGTH) + " samples, not " +
                                    std::to_string(a_nBlock));
    if (a_nHop < 0)
        throw std::invalid_argument("estimate_cc: hop must be 0 (the block) or more, not " + std::to_string(a_nHop));
    const auto block = static_cast<std::uint64_t>(a_nBlock);
    return block_layout{block, a_nHop == 0 ? block : static_cast<std::uint64_t>(a_nHop)};
}

} // namespace nalvor
} // namespace gr
