// The phasors e^(-2 pi i f_k d) of a delay d over the bins of a transform of
// N = 2^order points, f_k = k/N below N/2 and (k - N)/N from there.
//
// Bin k = q L + r (L = 2^(order/2), rounded down) gets the phasor of the
// first bin of its block q times that of its place r within the block: two
// tables of about sqrt(N) phasors each instead of N sines and cosines, within
// a few units in the last place of each phasor on its own. L divides N/2, so
// every block lies on one side of Nyquist.
#ifndef NALVOR_ANALYSIS_DELAY_RAMP_H
#define NALVOR_ANALYSIS_DELAY_RAMP_H

#include <complex>
#include <vector>

namespace nalvor_analysis {

class CDelayRamp {
public:
    CDelayRamp(int a_nOrder, double a_fTime);

    int BlockLength() const { return 1 << m_nShift; }
    int Blocks() const { return static_cast<int>(m_Block.size()); }
    const std::complex<double>& Block(int a_q) const { return m_Block[static_cast<std::size_t>(a_q)]; }
    const std::complex<double>& Within(int a_r) const { return m_Within[static_cast<std::size_t>(a_r)]; }
    // The product written out, without std::complex's checks for NaN.
    std::complex<double> At(int a_k) const {
        const std::complex<double>&b = Block(a_k >> m_nShift), &w = Within(a_k & (BlockLength() - 1));
        return {b.real() * w.real() - b.imag() * w.imag(), b.real() * w.imag() + b.imag() * w.real()};
    }

private:
    int m_nShift;
    std::vector<std::complex<double>> m_Block, m_Within;
};

} // namespace nalvor_analysis

#endif
