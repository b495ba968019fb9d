// Sums of a signal against a tone, without the tone ever filling an array of
// the signal's length.
//
// The tone e^(2*pi*i*f*t), t < n, is held as a table of kToneChunk entries
// e^(2*pi*i*f*j) and one anchor e^(2*pi*i*f*kToneChunk*c) per chunk c, the
// same factoring the tone primitive uses: sample c*kToneChunk + j is anchor c
// times entry j. A sum over a chunk is formed against the table while the
// chunk is in cache, and multiplied by its anchor once, since both sums are
// linear; so each sum reads the signal once, where the tone written out and
// multiplied in would take three passes over memory.
#ifndef NALVOR_DLL_TONE_SUMS_H
#define NALVOR_DLL_TONE_SUMS_H

#include "platform/primitives.h"

namespace Vex_NALVOR {

constexpr int kToneChunk = 1024;

// Samples of the table, and of the anchors, of a tone of a_nLen samples.
int ToneTableLength(int a_nLen);
int ToneAnchorCount(int a_nLen);

// Table and anchors of e^(2*pi*i*a_fFreq*t) into a_pTable and a_pAnchors;
// false, with nothing written, when a_fFreq is not finite.
bool ChunkedTone(double a_fFreq, int a_nLen, Ipp64fc* a_pTable, Ipp64fc* a_pAnchors);

// Sum of a_pX[t] * w[t] over t < a_nLen, w the tone of ChunkedTone.
Ipp64fc ToneSum(const Ipp64fc* a_pX, int a_nLen, const Ipp64fc* a_pTable, const Ipp64fc* a_pAnchors);

// The sums of the tone estimator's slope fit, q[t] = a_pR[t] * w[t]:
// *a_pS1 = sum of t * Im(q[t]) and *a_pS2 = sum of t^2 * Re(q[t]).
void SlopeSums(const Ipp64fc* a_pR, int a_nLen, const Ipp64fc* a_pTable, const Ipp64fc* a_pAnchors, double* a_pS1,
               double* a_pS2);

// e^(2*pi*i*a_nNum/a_nDen) for a power of two a_nDen and 0 <= a_nNum <
// a_nDen, within about one unit in the last place: the anchor of a tone
// whose frequency is such a fraction, from the exact fraction of its angle.
Ipp64fc RootOfUnity(long long a_nNum, long long a_nDen);

// a_pDst[t] = a_pX[t] * a_pTable[t % kToneChunk] * a_Anchor(t / kToneChunk),
// t < a_nLen: a signal times a tone in one pass, chunk by chunk.
template <class Anchor>
void TimesChunkedTone(const Ipp64fc* a_pX, int a_nLen, const Ipp64fc* a_pTable, Anchor a_Anchor, Ipp64fc* a_pDst) {
    for (int c = 0, t0 = 0; t0 < a_nLen; ++c, t0 += kToneChunk) {
        const int nLen = a_nLen - t0 < kToneChunk ? a_nLen - t0 : kToneChunk;
        ippsMul_64fc(a_pX + t0, a_pTable, a_pDst + t0, nLen);
        ippsMulC_64fc_I(a_Anchor(c), a_pDst + t0, nLen);
        if (a_nLen - t0 <= kToneChunk)
            break; // t0 + kToneChunk might not fit an int
    }
}

// a_pDst[t] = a_pR[t] * w[t], the tone written out after all (a_nLen
// samples; the inputs may not overlap it).
void ToneProduct(const Ipp64fc* a_pR, int a_nLen, const Ipp64fc* a_pTable, const Ipp64fc* a_pAnchors, Ipp64fc* a_pDst);

} // namespace Vex_NALVOR

#endif
