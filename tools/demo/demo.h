// The end-to-end demonstration: a synthetic two-path capture is calibrated,
// measured and compensated, and the estimates are printed beside the truth.
#ifndef NALVOR_TOOLS_DEMO_H
#define NALVOR_TOOLS_DEMO_H

#include "nalvor.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace nalvor_demo {

// Layout of the demo's captures: reference part, gap, measurement part.
constexpr int kDemoRefLength = 8192;
constexpr int kDemoGap = 1024;
constexpr int kDemoMeasLength = 8192;

// Receives each capture the demo makes ("calibration", then "later") with the
// samples of both paths, for callers that want to keep them.
using CaptureSink =
    std::function<void(const char* a_Name, const std::vector<Ipp64fc>& a_First, const std::vector<Ipp64fc>& a_Second)>;

struct DemoOptions {
    std::uint32_t m_nSeed = 2026;
    double m_fSnrDb = 50.0;
    CaptureSink m_SaveCapture; // empty: captures are not handed out
};

// Runs the demo, printing to a_pOut. Returns 0 when every step succeeded.
int RunDemo(const DemoOptions& a_Options, std::FILE* a_pOut);

} // namespace nalvor_demo

#endif
