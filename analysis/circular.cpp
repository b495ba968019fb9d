#include "circular.h"

#include "nalvor_pi.h"

#include <cmath>
#include <limits>

namespace nalvor_analysis {
namespace {
constexpr double kPi = NALVOR_PI;
}

double WrapPhase(double a_f) {
    double p = std::remainder(a_f, 2.0 * kPi);
    if (p >= kPi)
        p -= 2.0 * kPi;
    if (p < -kPi)
        p += 2.0 * kPi;
    return p;
}

SCircularMean WeightedCircularMean(const double* a_pPhases, const double* a_pWeights, std::size_t a_n) {
    double c = 0, s = 0, total = 0;
    for (std::size_t i = 0; i < a_n; ++i) {
        c += a_pWeights[i] * std::cos(a_pPhases[i]);
        s += a_pWeights[i] * std::sin(a_pPhases[i]);
        total += a_pWeights[i];
    }
    if (!(total > 0))
        return {std::numeric_limits<double>::quiet_NaN(), 0.0};
    const double length = std::hypot(c, s) / total;
    // Vectors that cancel to rounding have no direction.
    if (length < 1e-12)
        return {std::numeric_limits<double>::quiet_NaN(), length};
    return {WrapPhase(std::atan2(s, c)), length};
}

} // namespace nalvor_analysis
