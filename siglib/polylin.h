// Polyphase interpolator: output k of a block lies at the input position
// m_fOffset + k / m_fRatio and is the dot product of m_nTaps consecutive
// input samples with a coefficient row, itself interpolated linearly between
// two adjacent phases of a loaded table. With the ratio exactly 1 it is a
// fractional-delay filter that filters the whole block with one row; with any
// other ratio it resamples, interpolating a fresh row for every output.
#ifndef NALVOR_SIGLIB_POLYLIN_H
#define NALVOR_SIGLIB_POLYLIN_H

#include "matrix_ipp.h"
#include "vector_ipp.h"

namespace VexSigLib {

// What CPolylin::CalcShifted reads and writes. The signal: m_nIn samples at
// m_pIn lying at position m_nInAt of m_nLength samples, zero elsewhere. Its
// block y (m_nLength outputs, as Calc gives them) is moved m_nShift samples
// later, z[m] = m_W * y[m - m_nShift] for 0 <= m < m_nLength and zero where
// m - m_nShift falls outside, and z[m_nOutAt .. m_nOutAt + m_nOut - 1] goes
// to m_pOut, which may overlap m_pIn.
struct CShiftedBlock {
    const Ipp64fc* m_pIn;
    int m_nIn;
    int m_nInAt;
    int m_nLength;
    int m_nShift;
    Ipp64fc m_W;
    Ipp64fc* m_pOut;
    int m_nOutAt;
    int m_nOut;
};

// CalcShifted writes a block's outputs past the caches from this many bytes
// on: with their input they exceed a core's L2 and its share of a shared L3,
// and writing them through the caches would first read every line of them
// from memory (measured here: 6 % to 13 % faster from 4 to 16 MiB).
constexpr long long kStreamedOutputBytes = 4LL << 20;

class CPolylin {
public:
    CPolylin();

    CPolylin(const CPolylin&) = delete;
    CPolylin& operator=(const CPolylin&) = delete;

    // a_fRatio: output samples per input sample, positive and finite (0.0
    // counts as "not configured"). a_fOffset: input position of the first
    // output, 0 <= a_fOffset < 1. a_bZeroPad: pad the input with m_nTaps - 1
    // zeros so that output k lines up with input k. The ratio is taken even
    // when the offset is refused with std::out_of_range.
    void Configure(double a_fRatio, double a_fOffset, bool a_bZeroPad);

    // Copies a table of a_nPhases rows of a_nTaps coefficients (phase after
    // phase) and appends row 0 reversed, the filter one sample later, so that
    // positions just below the last phase interpolate towards it. Counts
    // below 1 or a null table leave no table loaded. Throws std::bad_alloc.
    void InitCoefMatrix(const double* a_pCoef, int a_nTaps, int a_nPhases);

    // Filters the a_nIn samples at a_pIn, writes at most a_nOutMax samples to
    // a_pOut (with ratio 1, a_nOutMax 0 means all that the input gives) and
    // stores their number in *a_pnOut. The input is staged before anything is
    // written, so a_pOut may be a_pIn. Throws std::runtime_error before the
    // table is loaded or Configure called, std::out_of_range for a negative
    // or NaN ratio, std::bad_alloc; nothing is written then.
    void Calc(Ipp64fc* a_pOut, int a_nOutMax, const Ipp64fc* a_pIn, int a_nIn, int* a_pnOut);

    // With ratio 1 and zero padding: the block of a_Block, moved and
    // multiplied on its way out, piece by piece while each piece is in cache
    // (block_pieces.h). Gives the same bits as Calc on the whole signal, the
    // move, and ippsMulC_64fc_I over the m_nLength samples when m_nOutAt is 0
    // and m_nOut is m_nLength. Throws what Calc throws, and
    // std::runtime_error for another ratio or no padding; nothing is written
    // then.
    void CalcShifted(const CShiftedBlock& a_Block);

    CMatrixIpp<double, 0> m_CoefMatrix; // m_nPhases + 1 rows of m_nTaps
    int m_nTaps;                        // 0: no table loaded
    int m_nPhases;
    double m_fRatio; // 0.0: not configured
    double m_fOffset;
    bool m_bZeroPad;
    int m_nStatus; // status of the latest primitive call; kept for the class's documented interface, no export reads it

private:
    // Row for the phase position a_fPos (in 1/m_nPhases sample) into a_pRow.
    void InterpolateRow(double a_fPos, double* a_pRow);
    void CheckReady() const;
    // The loaded row for the configured offset, reversed for the convolution.
    void ReversedRow(double* a_pRow);
    void CalcBlock(Ipp64fc* a_pOut, int a_nOutMax, const Ipp64fc* a_pIn, int a_nIn, int* a_pnOut);
    void CalcResample(Ipp64fc* a_pOut, int a_nOutMax, const CVectorIpp<Ipp64fc>& a_Staged, double a_fPos,
                      double* a_pRow, int* a_pnOut);
};

} // namespace VexSigLib

#endif
