// The circle constants of the tests, in the precisions their references use,
// and phases compared on the circle.
#ifndef NALVOR_TESTS_CIRCLE_H
#define NALVOR_TESTS_CIRCLE_H

#include "nalvor_pi.h"

#include <cmath>

namespace nvtest {

// The doubles nearest pi and 2*pi; doubling is exact, so kTwoPi == 2 * kPi.
constexpr double kPi = NALVOR_PI;
constexpr double kTwoPi = 6.283185307179586;
static_assert(kTwoPi == 2 * kPi, "2*pi is pi doubled");

// 2*pi in long double, for references computed in extended precision.
constexpr long double kTwoPiLong = 6.283185307179586476925286766559L;

// |a - b| on the circle, in [0, pi].
inline double PhaseError(double a_fGot, double a_fWant) { return std::fabs(std::remainder(a_fGot - a_fWant, kTwoPi)); }

} // namespace nvtest

#endif
