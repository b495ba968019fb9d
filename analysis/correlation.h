// The cross-correlation of two captures over every lag, from one transform
// of twice their length: where the refined estimate starts and what its
// search for near-equal peaks reads.
#ifndef NALVOR_ANALYSIS_CORRELATION_H
#define NALVOR_ANALYSIS_CORRELATION_H

#include "spectrum_pair.h"
#include "work_buffer.h"

namespace nalvor_analysis {

// r(l) = sum_m b[m] conj(a[m - l]) over the lags -(n-1) .. n-1, stored at
// index l + n - 1. The captures are zero-extended to twice their length at
// least, so that no lag wraps onto another.
class CCorrelation {
public:
    CCorrelation(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_n); // throws std::bad_alloc

    int Length() const { return m_n; } // of each capture
    int Lags() const { return 2 * m_n - 1; }
    long long LagOf(int a_i) const { return a_i - (m_n - 1); }
    int IndexOf(long long a_nLag) const { return static_cast<int>(a_nLag + (m_n - 1)); }
    // The rms of |r| between independent captures of the same power spectra.
    double NoiseRms() const { return m_fNoiseRms; }
    double Power(int a_i) const {
        const Ipp64fc v = m_R[Slot(a_i)];
        return (v.re * v.re + v.im * v.im) * m_fScale2;
    }
    bool IsLocalMax(int a_i) const {
        return a_i > 0 && a_i + 1 < Lags() && Power(a_i) >= Power(a_i - 1) && Power(a_i) >= Power(a_i + 1);
    }
    // r at lag index a_i (whole lags).
    cd AtIndex(int a_i) const {
        const Ipp64fc v = m_R[Slot(a_i)];
        return cd(v.re, -v.im) / static_cast<double>(m_nN);
    }
    // r at a lag between whole ones, interpolated with a tapered sinc.
    cd At(double a_fLag) const;
    // The highest point within half a lag of whole lag a_i.
    double PeakNear(int a_i) const;
    // The lag, between whole ones, of the highest |r|: the first of equals.
    double Strongest() const;
    // Lag indices in blocks of BlockLength(): the highest and lowest Power
    // within block a_q (the last block may be shorter), for scans that pass
    // over blocks holding nothing they look for.
    static constexpr int BlockLength() { return kBlock; }
    int Blocks() const { return m_BlockMax.size(); }
    double BlockMax(int a_q) const { return m_BlockMax[a_q]; }
    double BlockMin(int a_q) const { return m_BlockMin[a_q]; }
    double PerOverlap(double a_fLag, double a_fHeight) const { return a_fHeight / (m_n - std::fabs(a_fLag)); }

private:
    // Where lag index a_i lies in the transform: negative lags wrap to its end.
    int Slot(int a_i) const {
        const int l = a_i - (m_n - 1);
        return l >= 0 ? l : m_nN + l;
    }

    static constexpr int kBlock = 64;

    void MeasureBlocks();

    int m_n, m_nN = 0;
    double m_fNoiseRms = 0, m_fScale2 = 0;
    CWork<Ipp64fc> m_R; // the transform, holding N conj(r) at each lag
    CWork<double> m_BlockMax, m_BlockMin;
};

} // namespace nalvor_analysis

#endif
