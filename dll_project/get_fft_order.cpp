#include "estimator_helpers.h"

#include <cstdint>

namespace Vex_NALVOR {

int GetFftOrder(int a_nLength) {
    // In 64 bits, so that |INT_MIN| and 2^31 are representable.
    std::int64_t m = a_nLength;
    if (m < 0)
        m = -m;
    if (m <= 1)
        return 0;
    int k = 1;
    while ((std::int64_t{1} << k) < m)
        ++k;
    return k;
}

} // namespace Vex_NALVOR
