// Sums against a tone held as table and anchors. Each chunk's sums run in two
// interleaved lanes, so that the additions of neighbouring samples overlap
// and the compiler can pair them into vector instructions.
#include "tone_sums.h"

#include "estimator_helpers.h"

#include <cmath>

namespace Vex_NALVOR {
namespace {

inline int ChunkLength(int a_nLen, int a_nStart) {
    return a_nLen - a_nStart < kToneChunk ? a_nLen - a_nStart : kToneChunk;
}

inline Ipp64fc Product(Ipp64fc a_A, Ipp64fc a_B) {
    return Ipp64fc{a_A.re * a_B.re - a_A.im * a_B.im, a_A.re * a_B.im + a_A.im * a_B.re};
}

// Sum of a_pX[j] * a_pTable[j], j < a_nLen.
Ipp64fc ChunkSum(const Ipp64fc* a_pX, const Ipp64fc* a_pTable, int a_nLen) {
    double fRe[2] = {0.0, 0.0}, fIm[2] = {0.0, 0.0};
    int j = 0;
    for (; j + 2 <= a_nLen; j += 2)
        for (int l = 0; l < 2; ++l) {
            const Ipp64fc z = Product(a_pX[j + l], a_pTable[j + l]);
            fRe[l] += z.re;
            fIm[l] += z.im;
        }
    if (j < a_nLen) {
        const Ipp64fc z = Product(a_pX[j], a_pTable[j]);
        fRe[0] += z.re;
        fIm[0] += z.im;
    }
    return Ipp64fc{fRe[0] + fRe[1], fIm[0] + fIm[1]};
}

// Sums of t * z[t] and t^2 * z[t], z = a_pR * a_pTable, over one chunk whose
// first sample is t = a_nStart.
struct SMoments {
    Ipp64fc m_First, m_Second;
};

SMoments ChunkMoments(const Ipp64fc* a_pR, const Ipp64fc* a_pTable, int a_nLen, int a_nStart) {
    double f1Re[2] = {0.0, 0.0}, f1Im[2] = {0.0, 0.0}, f2Re[2] = {0.0, 0.0}, f2Im[2] = {0.0, 0.0};
    const auto add = [&](int a_nJ, int a_nLane) {
        const Ipp64fc z = Product(a_pR[a_nJ], a_pTable[a_nJ]);
        const double fT = static_cast<double>(a_nStart + a_nJ), fT2 = fT * fT;
        f1Re[a_nLane] += fT * z.re;
        f1Im[a_nLane] += fT * z.im;
        f2Re[a_nLane] += fT2 * z.re;
        f2Im[a_nLane] += fT2 * z.im;
    };
    int j = 0;
    for (; j + 2 <= a_nLen; j += 2)
        for (int l = 0; l < 2; ++l)
            add(j + l, l);
    if (j < a_nLen)
        add(j, 0);
    return SMoments{Ipp64fc{f1Re[0] + f1Re[1], f1Im[0] + f1Im[1]}, Ipp64fc{f2Re[0] + f2Re[1], f2Im[0] + f2Im[1]}};
}

} // namespace

int ToneTableLength(int a_nLen) { return a_nLen < kToneChunk ? a_nLen : kToneChunk; }

int ToneAnchorCount(int a_nLen) { return (a_nLen - 1) / kToneChunk + 1; }

bool ChunkedTone(double a_fFreq, int a_nLen, Ipp64fc* a_pTable, Ipp64fc* a_pAnchors) {
    if (!std::isfinite(a_fFreq))
        return false;
    // Reduced first, the anchors' frequency is exact: a whole number of
    // cycles per sample changes no sample.
    const double fFreq = ReduceToneFrequency(a_fFreq);
    return GenerateTone(a_pTable, ToneTableLength(a_nLen), 1.0, fFreq, 0.0, ippAlgHintNone) == kIppOk &&
           GenerateTone(a_pAnchors, ToneAnchorCount(a_nLen), 1.0, fFreq * kToneChunk, 0.0, ippAlgHintNone) == kIppOk;
}

Ipp64fc ToneSum(const Ipp64fc* a_pX, int a_nLen, const Ipp64fc* a_pTable, const Ipp64fc* a_pAnchors) {
    double fRe = 0.0, fIm = 0.0;
    for (int c = 0, t0 = 0; t0 < a_nLen; ++c, t0 += kToneChunk) {
        const Ipp64fc s = Product(ChunkSum(a_pX + t0, a_pTable, ChunkLength(a_nLen, t0)), a_pAnchors[c]);
        fRe += s.re;
        fIm += s.im;
        if (a_nLen - t0 <= kToneChunk)
            break; // t0 + kToneChunk might not fit an int
    }
    return Ipp64fc{fRe, fIm};
}

void SlopeSums(const Ipp64fc* a_pR, int a_nLen, const Ipp64fc* a_pTable, const Ipp64fc* a_pAnchors, double* a_pS1,
               double* a_pS2) {
    double fS1 = 0.0, fS2 = 0.0;
    for (int c = 0, t0 = 0; t0 < a_nLen; ++c, t0 += kToneChunk) {
        const SMoments m = ChunkMoments(a_pR + t0, a_pTable, ChunkLength(a_nLen, t0), t0);
        fS1 += Product(m.m_First, a_pAnchors[c]).im;
        fS2 += Product(m.m_Second, a_pAnchors[c]).re;
        if (a_nLen - t0 <= kToneChunk)
            break;
    }
    *a_pS1 = fS1;
    *a_pS2 = fS2;
}

Ipp64fc RootOfUnity(long long a_nNum, long long a_nDen) {
    // Sample 1 of the tone of that frequency: the tone primitive forms the
    // angle from the exact fraction, and sample 0 is exactly 1.
    Ipp64fc z[2];
    GenerateTone(z, 2, 1.0, static_cast<double>(a_nNum) / static_cast<double>(a_nDen), 0.0, ippAlgHintNone);
    return z[1];
}

void ToneProduct(const Ipp64fc* a_pR, int a_nLen, const Ipp64fc* a_pTable, const Ipp64fc* a_pAnchors, Ipp64fc* a_pDst) {
    TimesChunkedTone(
        a_pR, a_nLen, a_pTable, [a_pAnchors](int a_nC) { return a_pAnchors[a_nC]; }, a_pDst);
}

} // namespace Vex_NALVOR
