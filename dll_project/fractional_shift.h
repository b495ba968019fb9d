// The shift shared by ShiftTimePhaseGain and Compensate: the split of a time
// into a whole move and a fraction, and one pass of the interpolator that
// filters, moves and multiplies. Internal to the library.
#ifndef NALVOR_DLL_FRACTIONAL_SHIFT_H
#define NALVOR_DLL_FRACTIONAL_SHIFT_H

#include "siglib/polylin.h"

namespace Vex_NALVOR {

struct CTimeSplit {
    int m_nWhole;   // c = ceil(t)
    double m_fFrac; // f = c - t, in [0, 1] after rounding (1.0 is refused)
    int m_nHead;    // max(c + 11, 0)
    int m_nTail;    // max(12 - c, 0)
};

// Splits a_fTime; fails for a time that is not finite or whose whole part or
// invalid counts do not fit 32 bits.
CTimeSplit SplitTime(double a_fTime);

// Runs a_Block (its shift and factor are replaced by a_Split's whole part
// and a_fGain * e^(i*a_fPhase)) through the interpolator reading the signal
// a_Split.m_fFrac samples later. Fails, writing nothing, for a fraction of
// 1.0 and when memory runs out.
void ShiftFractional(const CTimeSplit& a_Split, double a_fPhase, double a_fGain, VexSigLib::CShiftedBlock a_Block);

} // namespace Vex_NALVOR

#endif
