// The end-to-end demonstration: a synthetic two-path capture is calibrated,
// measured and compensated, and the estimates are printed beside the truth.
#ifndef NALVOR_TOOLS_DEMO_H
#define NALVOR_TOOLS_DEMO_H

#include <cstdint>
#include <cstdio>

namespace nalvor_demo {

struct DemoOptions {
    std::uint32_t m_nSeed = 2026;
    double m_fSnrDb = 50.0;
};

// Runs the demo, printing to a_pOut. Returns 0 when every step succeeded.
int RunDemo(const DemoOptions& a_Options, std::FILE* a_pOut);

} // namespace nalvor_demo

#endif
