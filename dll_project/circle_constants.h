// Circle constants of the exports, in one place. Two pi is formed as pi + pi,
// which is exact (doubling changes only the exponent), so it is the same
// double as the tone generator's literal 6.283185307179586.
#ifndef NALVOR_DLL_CIRCLE_CONSTANTS_H
#define NALVOR_DLL_CIRCLE_CONSTANTS_H

#include "nalvor_pi.h"

namespace Vex_NALVOR {
namespace {

constexpr double kPi = NALVOR_PI;
constexpr double kTwoPi = kPi + kPi;
static_assert(kTwoPi == 6.283185307179586, "two pi is the double nearest 2*pi");

} // namespace
} // namespace Vex_NALVOR

#endif
