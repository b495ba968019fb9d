#include "estimator_helpers.h"

#include "circle_constants.h"

#include <cmath>

namespace Vex_NALVOR {

double ReduceToneFrequency(double a_fFreq) {
    double w = a_fFreq < 0 ? 1.0 - std::fmod(-a_fFreq, 1.0) : std::fmod(a_fFreq, 1.0);
    // A negative whole number gives exactly 1 above.
    if (w < 0 || w >= 1.0)
        w = 0.0;
    return w;
}

double ReduceTonePhase(double a_fPhase) {
    double v = a_fPhase < 0 ? kTwoPi - std::fmod(-a_fPhase, kTwoPi) : std::fmod(a_fPhase, kTwoPi);
    if (v < 0 || v >= kTwoPi)
        v = 0.0;
    return v;
}

IppStatus GenerateTone(Ipp64fc* a_pDst, int a_nLength, double a_fMagn, double a_fFreq, double a_fPhase,
                       IppHintAlgorithm a_eHint) {
    double fPhase = ReduceTonePhase(a_fPhase);
    // The phase handed back, for continuing the tone, is not needed.
    return ippsTone_Direct_64fc(a_pDst, a_nLength, a_fMagn, ReduceToneFrequency(a_fFreq), &fPhase, a_eHint);
}

} // namespace Vex_NALVOR
