// Helpers shared by the two estimators: the FFT order of a length and the
// complex tone generator with its range reductions. Internal to the library.
#ifndef NALVOR_DLL_ESTIMATOR_HELPERS_H
#define NALVOR_DLL_ESTIMATOR_HELPERS_H

#include "platform/primitives.h"

namespace Vex_NALVOR {

// The smallest k >= 0 with 2^k >= |a_nLength|; 0 for -1, 0 and 1.
int GetFftOrder(int a_nLength);

// a_fFreq reduced to [0, 1) and a_fPhase to [0, 2*pi), the ranges the tone
// primitive accepts; a value that rounds onto the upper end becomes 0. NaN
// passes unchanged.
double ReduceToneFrequency(double a_fFreq);
double ReduceTonePhase(double a_fPhase);

// Writes a_fMagn * e^(i*(2*pi*a_fFreq*t + a_fPhase)), t = 0 .. a_nLength-1.
// Since t is whole, the reductions do not change the samples: a frequency of
// -f gives e^(-2*pi*i*f*t). Returns the primitive's status (nothing is
// written when it fails, for example for a NaN frequency).
IppStatus GenerateTone(Ipp64fc* a_pDst, int a_nLength, double a_fMagn, double a_fFreq, double a_fPhase,
                       IppHintAlgorithm a_eHint);

} // namespace Vex_NALVOR

#endif
