// A frequency offset between the two captures: a phase that turns steadily
// along the overlap, b[m] ~ g e^(i (phase + 2 pi v m)) a(m - d).
//
// Both captures are weighed bin by bin by the square root of the delay fit's
// weight and brought back to the time domain, capture 1 delayed by d; their
// product, summed over K stretches of the overlap, gives K phasors whose
// phases lie on the line phase + 2 pi v t. The weighted line through them is the estimate of v: at
// high SNR it has the variance of the whole-overlap phase, times the
// overlap's worth over each stretch's, over the stretches' spread in time,
//     var(v) = var(phase) L_eff / ((2 pi)^2 sum_i L_i (t_i - t_mean)^2),
// within K^2/(K^2 - 1) of the bound for a ramp measured sample by sample.
// The weights depend on the taper only, not on the noise. Delay and offset
// do not couple (a symmetric band, a ramp centred on the stretches), so an
// error in d leaves v as it is, and the offset removed leaves the delay at
// its bound. The same product with capture 1's derivative (its central
// difference) gives each
// stretch's delay (a delay e turns it by -e times the signal's mean squared
// angular frequency), and the energies its gain.
#ifndef NALVOR_ANALYSIS_FREQUENCY_OFFSET_H
#define NALVOR_ANALYSIS_FREQUENCY_OFFSET_H

#include "coherence.h"

#include <vector>

namespace nalvor_analysis {

class CTaperedSpectra;

// The stretches themselves, for the test of a change within the capture:
// per stretch its centre and worth (samples), its phase less the first
// frequency's ramp, its delay less the pass's and its ln gain (each up to a
// constant), from the capture as it was turned for that pass.
struct SStretches {
    std::vector<double> m_T, m_Len, m_Phase, m_Delay, m_LnGain;
    std::vector<double> m_Magnitude; // |sum b conj(a)|: the signal a stretch holds
    double m_fLength = 0;            // samples of the overlap they divide evenly
};

struct SOffset {
    SStretches m_Stretches;
    double m_fCycles = 0; // v, cycles per sample
    // var(v) over var(phase) of the whole overlap, (cycles per sample / rad)^2.
    double m_fVarPerPhaseVar = 0;
    double m_fCentre = 0; // t_mean: where the line's phase is measured, samples of the overlap
    bool m_bOk = false;
};

// From the spectra of one pass (their Take at a_Path.m_fTime, before any
// rotation) and the coherence it measured.
SOffset MeasureOffset(const CTaperedSpectra& a_Spectra, const SSpectrumPair& a_S, const SCoherence& a_C,
                      const SPath& a_Path);

} // namespace nalvor_analysis

#endif
