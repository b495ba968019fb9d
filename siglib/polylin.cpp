// Polyphase interpolator.
#include "polylin.h"

#include "block_pieces.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace VexSigLib {

namespace {

// A working length formed in 64 bits; one that no vector can hold is an
// allocation failure rather than a wrapped-around count.
int WorkLength(long long a_nLength) {
    if (a_nLength > CVectorIpp<Ipp64fc>::kMaxLength)
        throw CBadAlloc();
    return static_cast<int>(a_nLength);
}

} // namespace

CPolylin::CPolylin() : m_nTaps(0), m_nPhases(0), m_fRatio(0.0), m_fOffset(0.0), m_bZeroPad(false), m_nStatus(0) {}

void CPolylin::Configure(double a_fRatio, double a_fOffset, bool a_bZeroPad) {
    m_fRatio = a_fRatio;
    if (!(a_fOffset >= 0.0 && a_fOffset < 1.0)) // NaN fails too
        throw std::out_of_range("CPolylin::Configure: a_fOffset out of range, must be 0<=a_fOffset<1");
    m_fOffset = a_fOffset;
    m_bZeroPad = a_bZeroPad;
}

void CPolylin::InitCoefMatrix(const double* a_pCoef, int a_nTaps, int a_nPhases) {
    // Until the copy is complete the object counts as unloaded, so that a
    // failed or refused load never leaves Calc reading rows that do not exist.
    m_nTaps = 0;
    m_nPhases = 0;
    if (a_pCoef == nullptr || a_nTaps < 1 || a_nPhases < 1) {
        m_CoefMatrix.Resize(0, 0);
        return;
    }
    if (a_nPhases >= CVectorIpp<double>::kMaxLength)
        throw CBadAlloc(); // with the appended row no vector could hold it
    m_CoefMatrix.Resize(a_nPhases + 1, a_nTaps);
    double* pRows = m_CoefMatrix.m_pData;
    double* pLast = pRows + static_cast<long long>(a_nPhases) * a_nTaps;
    m_nStatus = ippsCopy_64f(a_pCoef, pRows, a_nPhases * a_nTaps);
    m_nStatus = ippsCopy_64f(pRows, pLast, a_nTaps);
    m_nStatus = ippsFlip_64f_I(pLast, a_nTaps);
    m_nPhases = a_nPhases;
    m_nTaps = a_nTaps;
}

void CPolylin::InterpolateRow(double a_fPos, double* a_pRow) {
    const int nTaps = m_nTaps;
    const int ip = static_cast<int>(a_fPos);
    const double fFrac = a_fPos - ip;
    const double* pLow = m_CoefMatrix.m_pData + static_cast<long long>(ip) * m_CoefMatrix.m_nCols;
    if (fFrac == 0.0) {
        m_nStatus = ippsCopy_64f(pLow, a_pRow, nTaps);
        return;
    }
    // row[ip] + frac * (row[ip + 1] - row[ip])
    m_nStatus = ippsCopy_64f(pLow + m_CoefMatrix.m_nCols, a_pRow, nTaps);
    m_nStatus = ippsSub_64f_I(pLow, a_pRow, nTaps);
    m_nStatus = ippsMulC_64f_I(fFrac, a_pRow, nTaps);
    m_nStatus = ippsAdd_64f_I(pLow, a_pRow, nTaps);
}

void CPolylin::CheckReady() const {
    if (m_nTaps == 0)
        throw std::runtime_error("CPolylin::Calc: CoefMatrix not set yet. Use InitCoefMatrix");
    if (m_fRatio == 0.0)
        throw std::runtime_error("CPolylin::Calc: Configure not yet called");
    // A negative or NaN ratio would walk the phase position out of the table.
    if (!(m_fRatio > 0.0))
        throw std::out_of_range("CPolylin::Calc: m_fRatio out of range, must be 0<m_fRatio");
}

void CPolylin::ReversedRow(double* a_pRow) {
    InterpolateRow(static_cast<double>(m_nPhases) * m_fOffset, a_pRow);
    m_nStatus = ippsFlip_64f_I(a_pRow, m_nTaps);
}

void CPolylin::Calc(Ipp64fc* a_pOut, int a_nOutMax, const Ipp64fc* a_pIn, int a_nIn, int* a_pnOut) {
    CheckReady();
    const int nTaps = m_nTaps;
    // Kept for the class's documented interface; no export passes a negative count.
    if (a_nIn < 0 || a_nOutMax < 0) { // no such block: nothing to filter
        *a_pnOut = 0;
        return;
    }
    if (m_fRatio == 1.0) {
        CalcBlock(a_pOut, a_nOutMax, a_pIn, a_nIn, a_pnOut);
        return;
    }

    // Padding puts the first input sample at the table's centre tap, so that
    // output k lines up with input k; the padded tail lets the last windows
    // reach the end of the input.
    CVectorIpp<Ipp64fc> staged;
    if (m_bZeroPad) {
        staged.Resize(WorkLength(static_cast<long long>(a_nIn) + nTaps - 1));
        m_nStatus = ippsZero_64fc(staged.m_pData, staged.m_nLength);
        m_nStatus = ippsCopy_64fc(a_pIn, staged.m_pData + PaddingLead(nTaps), a_nIn);
    } else { // kept for the class's documented interface; the shifter always pads
        staged.Resize(a_nIn);
        m_nStatus = ippsCopy_64fc(a_pIn, staged.m_pData, a_nIn);
    }
    CVectorIpp<double> row(nTaps);
    const double fPos = static_cast<double>(m_nPhases) * m_fOffset;
    CalcResample(a_pOut, a_nOutMax, staged, fPos, row.m_pData, a_pnOut);
}

// One row for the whole block; the window products are done as two real
// convolutions (real and imaginary parts) with the reversed row, in pieces
// (block_pieces.h).
void CPolylin::CalcBlock(Ipp64fc* a_pOut, int a_nOutMax, const Ipp64fc* a_pIn, int a_nIn, int* a_pnOut) {
    const int nTaps = m_nTaps;
    const int nStaged = m_bZeroPad ? WorkLength(static_cast<long long>(a_nIn) + nTaps - 1) : a_nIn;
    int nUsed = nStaged;
    if (a_nOutMax != 0)
        nUsed = static_cast<int>(std::min<long long>(static_cast<long long>(a_nOutMax) + nTaps - 1, nStaged));
    // Outputs are the windows that lie wholly inside the staged samples.
    const int nOut = nUsed - nTaps + 1;
    CVectorIpp<double> row(nTaps);
    ReversedRow(row.m_pData);
    if (nOut < 1) {
        *a_pnOut = nOut;
        return;
    }
    // The input is staged piece by piece while the output is written: an
    // output that overlaps it gets a copy to read from.
    CVectorIpp<Ipp64fc> copy;
    const Ipp64fc* pIn = InputApartFrom(a_pIn, a_nIn, a_pOut, nOut, copy);
    CBlockPieces pieces(row.m_pData, nTaps, nOut);
    const CStagedSignal signal{pIn, a_nIn, m_bZeroPad ? PaddingLead(nTaps) : 0};
    for (int a = 0; a < nOut;) {
        const int b = pieces.PieceEnd(a);
        pieces.Filter(signal, a, b);
        m_nStatus = ippsRealToCplx_64f(pieces.Re(), pieces.Im(), a_pOut + a, b - a);
        a = b;
    }
    *a_pnOut = nOut;
}

// A fresh row per output. The phase position p (in 1/m_nPhases sample) and
// the window start u advance by 1/m_fRatio input samples per output. Kept for
// the class's documented interface; no export resamples (the shifter's ratio
// is 1).
void CPolylin::CalcResample(Ipp64fc* a_pOut, int a_nOutMax, const CVectorIpp<Ipp64fc>& a_Staged, double a_fPos,
                            double* a_pRow, int* a_pnOut) {
    const int nTaps = m_nTaps;
    const double fPhases = static_cast<double>(m_nPhases);
    const double fStep = fPhases / m_fRatio;
    const int nWindows = a_Staged.m_nLength - nTaps + 1; // last window start + 1
    double p = a_fPos;
    int u = 0;
    int k = 0;
    if (nWindows > 0) {
        while (k < a_nOutMax) {
            InterpolateRow(p, a_pRow);
            m_nStatus = ippsDotProd_64f64fc(a_pRow, a_Staged.m_pData + u, nTaps, a_pOut + k);
            ++k;
            const double s = p + fStep;
            // Whole samples advanced, kept in double: a huge step (tiny
            // ratio) ends the block instead of overflowing an int.
            const double q = std::trunc(s / fPhases);
            p = s - fPhases * q;
            if (q >= static_cast<double>(nWindows - u))
                break;
            u += static_cast<int>(q);
        }
    }
    *a_pnOut = k;
}

} // namespace VexSigLib
