// Test signals with an exactly known linear fractional delay.
//
// A signal is a stationary complex Gaussian process of unit power whose
// spectrum is flat over |f| < band/2 cycles per sample and zero elsewhere,
// generated directly as its L-point spectrum. Delaying it multiplies bin k by
// e^(-2 pi i k D / L); the inverse transform then samples the same
// band-limited continuous signal at t - D. Both captures are cropped from
// the middle of the L-sample period, so the crop sees a true linear delay
// (samples enter at one end and leave at the other), never a circular one.
#ifndef NALVOR_ACCURACY_BAND_SIGNAL_H
#define NALVOR_ACCURACY_BAND_SIGNAL_H

#include "ref_fft.h"

#include <random>
#include <vector>

namespace nvacc {

using CRng = std::mt19937_64;

// A reproducible generator for one unit of work: the same seed and keys
// give the same stream whatever thread or order runs it.
CRng MakeRng(std::uint64_t a_nSeed, std::uint64_t a_nKey1, std::uint64_t a_nKey2, std::uint64_t a_nKey3);

// Spectrum of a_Fft.Length() bins of a unit-power signal occupying a_fBand
// of the sampled band (1 = all of it but the Nyquist bin, which has no
// well-defined delay).
std::vector<cd> MakeBandSpectrum(const CRefFft& a_Fft, double a_fBand, CRng& a_Rng);

// a_Factor * s(a_nStart + m - a_fDelay) for m < a_nCount, where s is the
// signal of spectrum a_Spectrum.
std::vector<cd> DelayedCrop(const CRefFft& a_Fft, const std::vector<cd>& a_Spectrum, double a_fDelay, cd a_Factor,
                            std::size_t a_nStart, std::size_t a_nCount);

// Adds independent white complex Gaussian noise of power a_fPower.
void AddNoise(std::vector<cd>& a_Signal, double a_fPower, CRng& a_Rng);

} // namespace nvacc

#endif
