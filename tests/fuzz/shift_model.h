// The shifter's split of a time into a whole part c = ceil(t) and a fraction,
// done as the library documents it, for the targets to predict the status and
// the invalid-sample counts.
#ifndef NALVOR_TESTS_FUZZ_SHIFT_MODEL_H
#define NALVOR_TESTS_FUZZ_SHIFT_MODEL_H

#include <cmath>
#include <cstdint>

namespace nvfuzz {

struct ShiftModel {
    explicit ShiftModel(double a_fTime) {
        // Finite, with a ceiling inside the 32-bit range: the interface's limit.
        m_bInRange =
            std::isfinite(a_fTime) && std::ceil(a_fTime) >= -2147483648.0 && std::ceil(a_fTime) <= 2147483647.0;
        if (!m_bInRange)
            return;
        const double u = -a_fTime;
        double f = u - std::trunc(u);
        if (u < 0 && f < 0)
            f += 1.0;
        m_bFractionOk = f < 1.0; // a tiny positive time rounds the fraction up to 1
        m_nWhole = static_cast<std::int64_t>(std::ceil(a_fTime));
        m_nHead = std::max<std::int64_t>(m_nWhole + 11, 0);
        m_nTail = std::max<std::int64_t>(12 - m_nWhole, 0);
    }
    bool m_bInRange = false, m_bFractionOk = false;
    std::int64_t m_nWhole = 0, m_nHead = 0, m_nTail = 0;
};

} // namespace nvfuzz

#endif
