// The longest signal the time, phase and gain shifter takes. Its interpolator
// works on copies up to 2 * (taps - 1) samples longer than the signal (the
// zero-padded input and the full convolutions), and no vector may exceed a
// 32-bit byte count; a longer signal is refused before anything is allocated
// or read, instead of failing after gigabytes of work.
#ifndef NALVOR_DLL_SHIFT_LIMITS_H
#define NALVOR_DLL_SHIFT_LIMITS_H

#include "siglib/interp_coef_table.h"
#include "siglib/vector_ipp.h"

namespace Vex_NALVOR {

constexpr int kMaxShiftLength = VexSigLib::CVectorIpp<Ipp64fc>::kMaxLength - 2 * (VexSigLib::kInterpTaps - 1);
static_assert(kMaxShiftLength == 134217681, "documented in nalvor.h");

} // namespace Vex_NALVOR

#endif
