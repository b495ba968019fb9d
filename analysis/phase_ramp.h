// The phasors e^(2 pi i v (m - c)) of a frequency v over the samples m of a
// stretch, from two tables of about sqrt(length) phasors each (as the delay
// ramp does over the bins), so that a ramp over millions of samples costs a
// multiplication a sample, not a sine and a cosine.
#ifndef NALVOR_ANALYSIS_PHASE_RAMP_H
#define NALVOR_ANALYSIS_PHASE_RAMP_H

#include <complex>
#include <vector>

namespace nalvor_analysis {

class CPhaseRamp {
public:
    // a_fCycles: v in cycles per sample; a_fCentre: c, where the phasor is 1.
    CPhaseRamp(double a_fCycles, double a_fCentre, int a_nLength);

    // The product written out: std::complex's operator* also checks for NaN,
    // which keeps the loops that call this from running side by side.
    std::complex<double> At(int a_m) const {
        const std::complex<double>& b = m_Block[static_cast<std::size_t>(a_m >> m_nShift)];
        const std::complex<double>& w = m_Within[static_cast<std::size_t>(a_m & ((1 << m_nShift) - 1))];
        return {b.real() * w.real() - b.imag() * w.imag(), b.real() * w.imag() + b.imag() * w.real()};
    }

private:
    int m_nShift;
    std::vector<std::complex<double>> m_Block, m_Within;
};

} // namespace nalvor_analysis

#endif
