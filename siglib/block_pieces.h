// The block filter of the polyphase interpolator (one row for the whole
// block) run in pieces that stay in the L1 and L2 caches: each piece of
// outputs stages its window of the input straight into real and imaginary
// planes, with the zeros of the padding, and convolves the two planes with
// the reversed row in chunks, keeping only the outputs where all taps are
// inside (ippsConvValid_64f), with the taps - 1 samples of overlap a window
// needs. Between chunks it asks for the next piece's input, so that reading
// it from memory overlaps the arithmetic instead of following it.
//
// The pieces give the same bits as one convolution of the whole signal:
// output k is the sum of the same products of the same samples in the same
// order, because the convolution computes each output where all taps are
// inside by its vector kernel in groups of four vectors counted from the
// first such output of a call, and by a plain loop for the last, incomplete
// group. Every piece but the last starts at a multiple of kBlockPiece, and
// every chunk at a multiple of kConvChunk from its piece's start, both
// multiples of four vectors of every instruction set, so every chunk but the
// last holds whole groups; the last chunk ends where the whole signal ends,
// so its incomplete group is the same. The last piece takes the remainder
// with the piece before it and has from kBlockPiece to 2 * kBlockPiece - 1
// outputs.
#ifndef NALVOR_SIGLIB_BLOCK_PIECES_H
#define NALVOR_SIGLIB_BLOCK_PIECES_H

#include "vector_ipp.h"

#include <cstddef>

namespace VexSigLib {

// Outputs of a piece: 4096 keep the two planes and the two convolutions
// (32 KiB each) in L2 beside the caller's output piece, and make the
// convolutions' 2 * (taps - 1) edge outputs per piece a small share of the
// work.
constexpr int kBlockPiece = 4096;

// Outputs of one convolution call: small enough to spread the requests for
// the next piece's input finely over the arithmetic, large enough that a
// call's fixed cost stays small.
constexpr int kConvChunk = 256;
static_assert(kBlockPiece % kConvChunk == 0 && kConvChunk % 16 == 0,
              "pieces and chunks hold whole groups of four vectors of four doubles");

// Where the staged signal comes from: s[i] = m_pIn[i - m_nLead] for
// m_nLead <= i < m_nLead + m_nIn, zero elsewhere.
struct CStagedSignal {
    const Ipp64fc* m_pIn;
    int m_nIn;
    int m_nLead;
};

// Input position of the centre tap of a_nTaps: where padding puts the first
// sample, so that output k lines up with input k.
inline int PaddingLead(int a_nTaps) { return a_nTaps / 2 - 1 > 0 ? a_nTaps / 2 - 1 : 0; }

// The pieces read their input while earlier outputs are already written:
// a_pIn, or a copy of its a_nIn samples in a_Copy when they overlap the
// a_nOut samples at a_pOut. Throws CBadAlloc.
const Ipp64fc* InputApartFrom(const Ipp64fc* a_pIn, int a_nIn, const Ipp64fc* a_pOut, int a_nOut,
                              CVectorIpp<Ipp64fc>& a_Copy);

class CBlockPieces {
public:
    // For a block of a_nOut >= 1 outputs of the filter a_pRow (reversed) of
    // a_nTaps taps; allocates the planes of the longest piece. Throws
    // CBadAlloc.
    CBlockPieces(const double* a_pRow, int a_nTaps, int a_nOut);

    CBlockPieces(const CBlockPieces&) = delete;
    CBlockPieces& operator=(const CBlockPieces&) = delete;

    // Start of the piece that holds output a_nK.
    int PieceStart(int a_nK) const;
    // End of the piece that starts at a_nBegin.
    int PieceEnd(int a_nBegin) const;

    // Outputs a_nBegin .. a_nEnd-1 of the block: output k is the window of
    // a_nTaps staged samples from k on, times the reversed row. Afterwards
    // Re()[k - a_nBegin] and Im()[k - a_nBegin] hold them; a_Done(k0, k1)
    // is called for each chunk of outputs k0 .. k1-1 as soon as they are
    // there, so that writing them out overlaps the next chunk's arithmetic.
    template <class Done> void Filter(const CStagedSignal& a_Signal, int a_nBegin, int a_nEnd, Done a_Done) {
        const int nChunks = BeginPiece(a_Signal, a_nBegin, a_nEnd);
        for (int c = 0; c < nChunks; ++c)
            a_Done(a_nBegin + c * kConvChunk, FilterChunk(c));
    }
    void Filter(const CStagedSignal& a_Signal, int a_nBegin, int a_nEnd) {
        Filter(a_Signal, a_nBegin, a_nEnd, [](int, int) {});
    }

    // The outputs lie where the full convolution of the piece would put
    // them: the buffers keep its length, so the working storage, and with it
    // the longest call in place nalvor.h documents, stays as it was.
    const double* Re() const { return m_ConvRe.m_pData + (m_nTaps - 1); }
    const double* Im() const { return m_ConvIm.m_pData + (m_nTaps - 1); }

private:
    void Stage(const CStagedSignal& a_Signal, int a_nFrom, int a_nLen);
    // Stages the piece a_nBegin .. a_nEnd-1 and plans the requests for the
    // next piece's input; returns the number of its chunks.
    int BeginPiece(const CStagedSignal& a_Signal, int a_nBegin, int a_nEnd);
    // Convolves chunk a_nChunk of the piece begun and asks for its slice of
    // the next piece's input; returns the end of its outputs.
    int FilterChunk(int a_nChunk);

    const double* m_pRow;
    int m_nTaps;
    int m_nOut;
    CVectorIpp<double> m_Re, m_Im, m_ConvRe, m_ConvIm;
    // The piece begun and the input its chunks ask for.
    int m_nBegin = 0, m_nEnd = 0;
    const char* m_pNext = nullptr;
    std::size_t m_nNextBytes = 0, m_nSlice = 0;
};

} // namespace VexSigLib

#endif
