// Circle constants. Every translation unit that includes this keeps its own
// copy; two pi is formed as pi + pi when the library is loaded.
#ifndef NALVOR_DLL_CIRCLE_CONSTANTS_H
#define NALVOR_DLL_CIRCLE_CONSTANTS_H

namespace Vex_NALVOR {
namespace {

const double kPi = 3.141592653589793;
const double kTwoPi = kPi + kPi;

} // namespace
} // namespace Vex_NALVOR

#endif
