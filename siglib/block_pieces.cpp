// The block filter in cache-sized pieces.
#include "block_pieces.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace VexSigLib {

namespace {

struct CInputSpan {
    const char* m_pBytes;
    std::size_t m_nBytes;
};

// Outputs of the longest piece of a block of a_nOut.
int LongestPiece(int a_nOut) { return std::min(a_nOut, 2 * kBlockPiece - 1); }

// Plane length of a piece of a_nOut outputs, formed in 64 bits; one that no
// vector can hold is an allocation failure.
int PlaneLength(int a_nOut, int a_nTaps) {
    const long long n = static_cast<long long>(a_nOut) + a_nTaps - 1;
    if (n > CVectorIpp<double>::kMaxLength)
        throw CBadAlloc();
    return static_cast<int>(n);
}

constexpr std::size_t kCacheLine = 64;

// Inputs of at least this many bytes are asked for ahead; a smaller one is
// likely still in the L2 or L3 cache, where the requests cost more than they
// save (measured here: 1 to 2 % slower at 1 MiB, 16 % faster at 16 MiB).
constexpr long long kPrefetchedInputBytes = 4LL << 20;

// Asks for the a_nBytes at a_p to be brought into the L2 cache (the piece's
// planes fill the L1), without waiting.
void Prefetch(const char* a_p, std::size_t a_nBytes) {
#if defined(__GNUC__) || defined(__clang__)
    for (std::size_t i = 0; i < a_nBytes; i += kCacheLine)
        __builtin_prefetch(a_p + i, 0, 2);
#else
    (void)a_p;
    (void)a_nBytes;
#endif
}

// The bytes of input behind staged samples a_nFrom .. a_nTo - 1 (none for
// the padding's zeros).
CInputSpan StagedInput(const CStagedSignal& a_Signal, long long a_nFrom, long long a_nTo) {
    const long long nLo = std::max(a_nFrom - a_Signal.m_nLead, 0LL);
    const long long nHi = std::min(a_nTo - a_Signal.m_nLead, static_cast<long long>(a_Signal.m_nIn));
    if (a_Signal.m_pIn == nullptr || nHi <= nLo)
        return CInputSpan{nullptr, 0};
    return CInputSpan{reinterpret_cast<const char*>(a_Signal.m_pIn + nLo),
                      static_cast<std::size_t>(nHi - nLo) * sizeof(Ipp64fc)};
}

} // namespace

const Ipp64fc* InputApartFrom(const Ipp64fc* a_pIn, int a_nIn, const Ipp64fc* a_pOut, int a_nOut,
                              CVectorIpp<Ipp64fc>& a_Copy) {
    // Compared as addresses: the arrays may be unrelated.
    const std::uintptr_t nIn = reinterpret_cast<std::uintptr_t>(a_pIn);
    const std::uintptr_t nOut = reinterpret_cast<std::uintptr_t>(a_pOut);
    const bool bApart = a_pIn == nullptr || a_nIn <= 0 || a_nOut <= 0 || nIn + a_nIn * sizeof(Ipp64fc) <= nOut ||
                        nOut + a_nOut * sizeof(Ipp64fc) <= nIn;
    if (bApart)
        return a_pIn;
    a_Copy.Resize(a_nIn);
    ippsCopy_64fc(a_pIn, a_Copy.m_pData, a_nIn);
    return a_Copy.m_pData;
}

CBlockPieces::CBlockPieces(const double* a_pRow, int a_nTaps, int a_nOut)
    : m_pRow(a_pRow), m_nTaps(a_nTaps), m_nOut(a_nOut), m_Re(PlaneLength(LongestPiece(a_nOut), a_nTaps)),
      m_Im(m_Re.m_nLength), m_ConvRe(PlaneLength(m_Re.m_nLength, a_nTaps)), m_ConvIm(m_ConvRe.m_nLength) {}

int CBlockPieces::PieceStart(int a_nK) const {
    const int nLast = std::max(m_nOut / kBlockPiece - 1, 0) * kBlockPiece;
    return std::min(a_nK - a_nK % kBlockPiece, nLast);
}

int CBlockPieces::PieceEnd(int a_nBegin) const {
    return m_nOut - a_nBegin < 2 * kBlockPiece ? m_nOut : a_nBegin + kBlockPiece;
}

void CBlockPieces::Stage(const CStagedSignal& a_Signal, int a_nFrom, int a_nLen) {
    // Plane index i holds s[a_nFrom + i], input sample a_nFrom + i - lead.
    const long long nLo =
        std::min<long long>(std::max<long long>(0, static_cast<long long>(a_Signal.m_nLead) - a_nFrom), a_nLen);
    const long long nHi = std::max<long long>(
        nLo, std::min<long long>(a_nLen, static_cast<long long>(a_Signal.m_nLead) + a_Signal.m_nIn - a_nFrom));
    const int lo = static_cast<int>(nLo), hi = static_cast<int>(nHi);
    ippsZero_64f(m_Re.m_pData, lo); // empty ranges are refused and write nothing
    ippsZero_64f(m_Im.m_pData, lo);
    ippsZero_64f(m_Re.m_pData + hi, a_nLen - hi);
    ippsZero_64f(m_Im.m_pData + hi, a_nLen - hi);
    if (hi > lo && ippsCplxToReal_64fc(a_Signal.m_pIn + (static_cast<long long>(a_nFrom) + lo - a_Signal.m_nLead),
                                       m_Re.m_pData + lo, m_Im.m_pData + lo, hi - lo) != kIppOk) {
        ippsZero_64f(m_Re.m_pData + lo, hi - lo); // no input (a null one) reads as zeros
        ippsZero_64f(m_Im.m_pData + lo, hi - lo);
    }
}

int CBlockPieces::BeginPiece(const CStagedSignal& a_Signal, int a_nBegin, int a_nEnd) {
    Stage(a_Signal, a_nBegin, a_nEnd - a_nBegin + m_nTaps - 1);
    // The input the next piece stages beyond this one's window is asked for
    // a slice per chunk, so that its way from memory overlaps the arithmetic.
    const bool bAsk =
        a_nEnd < m_nOut &&
        static_cast<long long>(a_Signal.m_nIn) * static_cast<long long>(sizeof(Ipp64fc)) >= kPrefetchedInputBytes;
    const CInputSpan next =
        bAsk ? StagedInput(a_Signal, a_nEnd + m_nTaps - 1, PieceEnd(a_nEnd) + m_nTaps - 1) : CInputSpan{nullptr, 0};
    const int nChunks = (a_nEnd - a_nBegin + kConvChunk - 1) / kConvChunk;
    m_nBegin = a_nBegin;
    m_nEnd = a_nEnd;
    m_pNext = next.m_pBytes;
    m_nNextBytes = next.m_nBytes;
    m_nSlice = (next.m_nBytes / nChunks + kCacheLine - 1) / kCacheLine * kCacheLine;
    return nChunks;
}

int CBlockPieces::FilterChunk(int a_nChunk) {
    const int i = a_nChunk * kConvChunk, nOut = std::min(kConvChunk, m_nEnd - m_nBegin - i);
    ippsConvValid_64f(m_Re.m_pData + i, nOut + m_nTaps - 1, m_pRow, m_nTaps, m_ConvRe.m_pData + (m_nTaps - 1) + i);
    ippsConvValid_64f(m_Im.m_pData + i, nOut + m_nTaps - 1, m_pRow, m_nTaps, m_ConvIm.m_pData + (m_nTaps - 1) + i);
    const std::size_t nFrom = std::min(m_nNextBytes, a_nChunk * m_nSlice);
    Prefetch(m_pNext + nFrom, std::min(m_nNextBytes - nFrom, m_nSlice));
    return m_nBegin + i + nOut;
}

} // namespace VexSigLib
