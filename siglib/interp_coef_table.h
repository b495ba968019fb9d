// The fixed table of fractional-delay filters that the time, phase and gain
// shifter loads into the polyphase interpolator.
#ifndef NALVOR_SIGLIB_INTERP_COEF_TABLE_H
#define NALVOR_SIGLIB_INTERP_COEF_TABLE_H

namespace VexSigLib {

// Taps per filter: the input window of one output.
constexpr int kInterpTaps = 24;
// Filters per sample interval: positions are resolved in steps of 1/64.
constexpr int kInterpPhases = 64;

// kInterpPhases rows of kInterpTaps doubles, row after row. Row p filters a
// window of kInterpTaps samples at the position 11 + p/kInterpPhases for
// signals band-limited below 0.8 of the Nyquist frequency; row 64 - p is row
// p reversed.
const double* InterpCoefTable();

} // namespace VexSigLib

#endif
