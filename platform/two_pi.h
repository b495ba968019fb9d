// 2*pi for the primitive layer, in the precisions it computes in. The layer
// stands in for an outside library and shares nothing with the layers above,
// so it keeps its own.
#ifndef NALVOR_PLATFORM_TWO_PI_H
#define NALVOR_PLATFORM_TWO_PI_H

namespace nvp {

// The double nearest 2*pi, and what it leaves out: kTwoPi + kTwoPiLo is 2*pi
// to about 1e-32.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kTwoPiLo = 2.4492935982947064e-16;

// 2*pi in long double, for tables built in extended precision.
constexpr long double kTwoPiLong = 6.283185307179586476925286766559L;

} // namespace nvp

#endif
