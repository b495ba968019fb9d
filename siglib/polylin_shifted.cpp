// The block filter with the whole-sample move and the complex factor of the
// shifter folded into its output: each piece is joined, moved and multiplied
// while it is still in cache, instead of three more passes over the signal.
#include "polylin.h"

#include "block_pieces.h"

#include <algorithm>
#include <stdexcept>

namespace VexSigLib {

namespace {

// The product runs over runs of the output that start at multiples of this
// (a multiple of every instruction set's vector of complex samples), so that
// the samples taking its vector and its plain formula are those of one call
// over all the output.
constexpr int kProductAlign = 16;

long long Clamp(long long a_n, long long a_nLo, long long a_nHi) { return std::min(std::max(a_n, a_nLo), a_nHi); }

// Multiplies a_pOut[*a_pnDone .. a_nReady-1], up to the last aligned position
// unless a_nReady is the end a_nOut.
void MultiplyReady(Ipp64fc a_W, Ipp64fc* a_pOut, int a_nReady, int a_nOut, int* a_pnDone) {
    const int nTo = a_nReady == a_nOut ? a_nOut : a_nReady - a_nReady % kProductAlign;
    if (nTo > *a_pnDone)
        ippsMulC_64fc_I(a_W, a_pOut + *a_pnDone, nTo - *a_pnDone);
    *a_pnDone = std::max(*a_pnDone, nTo);
}

} // namespace

void CPolylin::CalcShifted(const CShiftedBlock& a_B) {
    CheckReady();
    if (m_fRatio != 1.0 || !m_bZeroPad)
        throw std::runtime_error("CPolylin::CalcShifted: needs ratio 1 and zero padding");
    if (a_B.m_nOut <= 0 || a_B.m_nLength <= 0)
        return;
    // Output i is z[m_nOutAt + i] = m_W * y[m_nOutAt + i - m_nShift]; the
    // outputs [iLo, iHi) take samples of y, the others are zero.
    const long long nToY = static_cast<long long>(a_B.m_nOutAt) - a_B.m_nShift; // y index of output 0
    const int iLo = static_cast<int>(Clamp(-nToY, 0, a_B.m_nOut));
    const int iHi = static_cast<int>(Clamp(a_B.m_nLength - nToY, iLo, a_B.m_nOut));

    CVectorIpp<double> row(m_nTaps);
    ReversedRow(row.m_pData);
    CVectorIpp<Ipp64fc> copy;
    const Ipp64fc* pIn = InputApartFrom(a_B.m_pIn, a_B.m_nIn, a_B.m_pOut, a_B.m_nOut, copy);
    CBlockPieces pieces(row.m_pData, m_nTaps, a_B.m_nLength);

    ippsZero_64fc(a_B.m_pOut, iLo);
    ippsZero_64fc(a_B.m_pOut + iHi, a_B.m_nOut - iHi);
    int nDone = 0;
    if (iHi > iLo) {
        const CStagedSignal signal{pIn, a_B.m_nIn, PaddingLead(m_nTaps) + a_B.m_nInAt};
        const int kLo = static_cast<int>(iLo + nToY), kHi = static_cast<int>(iHi + nToY);
        for (int a = pieces.PieceStart(kLo); a < kHi;) {
            const int b = pieces.PieceEnd(a);
            pieces.Filter(signal, a, b);
            const int k0 = std::max(a, kLo), k1 = std::min(b, kHi);
            m_nStatus =
                ippsRealToCplx_64f(pieces.Re() + (k0 - a), pieces.Im() + (k0 - a), a_B.m_pOut + (k0 - nToY), k1 - k0);
            MultiplyReady(a_B.m_W, a_B.m_pOut, k1 == kHi ? a_B.m_nOut : static_cast<int>(k1 - nToY), a_B.m_nOut,
                          &nDone);
            a = b;
        }
    }
    MultiplyReady(a_B.m_W, a_B.m_pOut, a_B.m_nOut, a_B.m_nOut, &nDone);
}

} // namespace VexSigLib
