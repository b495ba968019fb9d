// Built with the fuzz targets (clang, their instrumentation, the same
// library objects) and run by scripts/fuzz.sh before them: fails unless the
// library runs the best SIMD kernels the processor has, so that the fuzzers
// exercise the vector code that ships rather than only the plain path.
#include "platform/cpu_features.h"
#include "processor_simd.h"

#include <cstdio>

int main() {
    const nvp::SimdLevel eActive = nvp::ActiveSimdLevel(), eBest = nvtest::BestSimdLevelOfProcessor();
    std::printf("fuzz build: SIMD path %s (processor: %s)\n", nvp::SimdLevelName(eActive), nvp::SimdLevelName(eBest));
    return eActive == eBest ? 0 : 1;
}
