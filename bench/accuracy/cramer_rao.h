// Cramér-Rao bounds for delay, phase and gain between two noisy captures of
// one stationary Gaussian signal with a flat spectrum over a fraction b of
// the sampled band (b = 1: white), each with independent white noise over the
// whole band.
//
// SNR rho is signal power over noise power per sample of a capture, so the
// in-band SNR of a bin is rho/b. A bin k of an N-sample capture carries
// Fisher information 2C/(1-C) about the phase of the cross spectrum, where C
// is the magnitude-squared coherence of the two captures there:
//     C/(1-C) = r1 r2 / (1 + r1 + r2),  ri = rho_i / b,
// and (2 pi f_k)^2 times that about the delay. The b N in-band bins have
// sum over f_k^2 = N b^3 / 12, so
//     var(D)     >= 3 (b + rho1 + rho2) / (2 pi^2 N b^2 rho1 rho2)  samples^2
//     var(phi)   >= (b + rho1 + rho2) / (2 N rho1 rho2)             rad^2
// and for a symmetric band the two do not couple. With b = 1 these are the
// usual white-signal bounds. For ln(gain) the high-SNR form
//     var(ln g) ~ (1 / (2 N)) (1/rho1 + 1/rho2)
// is the variance left by the noise in the two energies; it does not depend
// on b, and below about 10 dB it is a scale, not a bound.
//
// Written in terms of e_i = 1/rho_i, so a clean reference is e1 = 0.
#ifndef NALVOR_ACCURACY_CRAMER_RAO_H
#define NALVOR_ACCURACY_CRAMER_RAO_H

#include "nalvor_pi.h"

namespace nvacc {

struct SBounds {
    double m_fDelayVar;  // samples^2
    double m_fPhaseVar;  // rad^2
    double m_fLnGainVar; // (ln g)^2
};

inline SBounds CramerRao(int a_nLength, double a_fBand, double a_fInvSnr1, double a_fInvSnr2) {
    const double fPi = NALVOR_PI;
    const double fN = a_nLength;
    const double fMix = a_fBand * a_fInvSnr1 * a_fInvSnr2 + a_fInvSnr1 + a_fInvSnr2;
    SBounds b;
    b.m_fDelayVar = 3.0 * fMix / (2.0 * fPi * fPi * fN * a_fBand * a_fBand);
    b.m_fPhaseVar = fMix / (2.0 * fN);
    b.m_fLnGainVar = (a_fInvSnr1 + a_fInvSnr2) / (2.0 * fN);
    return b;
}

} // namespace nvacc

#endif
