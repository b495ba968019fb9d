// The block filter with the whole-sample move and the complex factor of the
// shifter folded into its output: each chunk of a piece's two planes is
// joined, multiplied and written at its moved place in one pass as soon as it
// is filtered, while it is in the L1 cache, so the output is written once and
// never read back, and writing it overlaps the next chunk's arithmetic.
#include "polylin.h"

#include "block_pieces.h"

#include <algorithm>
#include <stdexcept>

namespace VexSigLib {

namespace {

long long Clamp(long long a_n, long long a_nLo, long long a_nHi) { return std::min(std::max(a_n, a_nLo), a_nHi); }

// Zeros times a_W: their signs are those of the product (a negative real part
// of the factor gives -0), as when the factor multiplies all of the output.
void ZeroTimes(Ipp64fc a_W, Ipp64fc* a_pOut, int a_nLen) {
    ippsZero_64fc(a_pOut, a_nLen); // empty ranges are refused and write nothing
    ippsMulC_64fc_I(a_W, a_pOut, a_nLen);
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

    ZeroTimes(a_B.m_W, a_B.m_pOut, iLo);
    ZeroTimes(a_B.m_W, a_B.m_pOut + iHi, a_B.m_nOut - iHi);
    if (iHi <= iLo)
        return;
    const CStagedSignal signal{pIn, a_B.m_nIn, PaddingLead(m_nTaps) + a_B.m_nInAt};
    const int kLo = static_cast<int>(iLo + nToY), kHi = static_cast<int>(iHi + nToY);
    const bool bStream = static_cast<long long>(iHi - iLo) * sizeof(Ipp64fc) >= kStreamedOutputBytes;
    const auto join = bStream ? ippsRealToCplxMulCStream_64f : ippsRealToCplxMulC_64f;
    for (int a = pieces.PieceStart(kLo); a < kHi;) {
        const int b = pieces.PieceEnd(a);
        pieces.Filter(signal, a, b, [&](int a_nFrom, int a_nTo) {
            const int k0 = std::max(a_nFrom, kLo), k1 = std::min(a_nTo, kHi);
            if (k1 > k0)
                m_nStatus =
                    join(pieces.Re() + (k0 - a), pieces.Im() + (k0 - a), a_B.m_W, a_B.m_pOut + (k0 - nToY), k1 - k0);
        });
        a = b;
    }
    if (bStream)
        ippsStreamFence();
}

} // namespace VexSigLib
