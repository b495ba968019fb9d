// The tone estimator's spectrum and autocorrelation from transforms of a
// quarter of the zero-extended length.
#include "quarter_spectra.h"

#include "circle_constants.h"
#include "estimator_helpers.h"
#include "tone_sums.h"

namespace Vex_NALVOR {

void QuarterPlane(CComplexFft& a_Fft, const Ipp64fc* a_pX, int a_nLen, int a_nQ, int a_nR, Ipp64fc* a_pPlane) {
    const long long nM = 4LL * a_nQ;
    const int r = a_nR;
    if (r == 0) {
        ippsCopy_64fc(a_pX, a_pPlane, a_nLen);
    } else {
        // x times e^(-2*pi*i*r*t/M): the factors of the long transform's
        // first stage that its zeros made the only ones left.
        Ipp64fc table[kToneChunk];
        GenerateTone(table, ToneTableLength(a_nLen), 1.0, -r / static_cast<double>(nM), 0.0, ippAlgHintNone);
        const auto anchor = [r, nM](int a_nC) {
            return RootOfUnity((nM - r * static_cast<long long>(kToneChunk) * a_nC % nM) % nM, nM);
        };
        TimesChunkedTone(a_pX, a_nLen, table, anchor, a_pPlane);
    }
    ippsZero_64fc(a_pPlane + a_nLen, a_nQ - a_nLen); // nothing for n = Q
    a_Fft.FFTFwd(a_pPlane, a_pPlane);
}

namespace {

// Chunks of the magnitude search: the scratch of one stays in the
// first-level cache, so each plane goes through memory once.
constexpr int kPassChunk = 2048;

inline int Chunk(int a_nLen, int a_nStart) { return a_nLen - a_nStart < kPassChunk ? a_nLen - a_nStart : kPassChunk; }

} // namespace

void CStrongestBin::Offer(const Ipp64fc* a_pPlane, int a_nQ, int a_nR) {
    double scratch[kPassChunk];
    double fMax = 0.0;
    int m = -1;
    for (int m0 = 0; m0 < a_nQ; m0 += kPassChunk) {
        const int nLen = Chunk(a_nQ, m0);
        double fChunkMax = 0.0;
        int nAt = 0;
        ippsMagnitude_64fc(a_pPlane + m0, scratch, nLen);
        ippsMaxIndx_64f(scratch, nLen, &fChunkMax, &nAt); // lowest index among equal maxima
        if (m < 0 || fChunkMax > fMax) {                  // so is a later chunk's only when greater
            fMax = fChunkMax;
            m = m0 + nAt;
        }
    }
    // Of equal maxima in two planes the lower bin wins: 4m + r.
    const int j = 4 * m + a_nR;
    if (m_nBest < 0 || fMax > m_fBest || (fMax == m_fBest && j < m_nBest)) {
        m_nBest = j;
        m_fBest = fMax;
        m_Value = a_pPlane[m];
    }
}

namespace {

// r[tau] from V = IDFT_Q(P0 + i*P2) (divided by Q): with u = conj(V[-tau]),
// Z0 = (V + u) / 2 and Z2 = (V - u) / (2i) are the inverses of P0 and P2, and
// the 2Q-point inverse of the even bins is (Z0 + e^(i*pi*tau/Q) * Z2) / 2 =
// ((V + u) + g * (V - u)) / 4 with g = e^(i*(pi*tau/Q - pi/2)), here for the
// a_nLags lags from a_nStart on, with their g in a_pTone.
void SeparateHalves(const Ipp64fc* a_pV, int a_nQ, const Ipp64fc* a_pTone, int a_nStart, int a_nLags, Ipp64fc* a_pR) {
    for (int i = 0; i < a_nLags; ++i) {
        const int t = a_nStart + i;
        const Ipp64fc v = a_pV[t], w = a_pV[(a_nQ - t) & (a_nQ - 1)], g = a_pTone[i];
        const double fSumRe = v.re + w.re, fSumIm = v.im - w.im; // v + conj(w)
        const double fDifRe = v.re - w.re, fDifIm = v.im + w.im; // v - conj(w)
        a_pR[t] = Ipp64fc{0.25 * (fSumRe + (g.re * fDifRe - g.im * fDifIm)),
                          0.25 * (fSumIm + (g.re * fDifIm + g.im * fDifRe))};
    }
}

} // namespace

void AutocorrelationLags(CComplexFft& a_Fft, double* a_pPower, int a_nQ, int a_nLags, Ipp64fc* a_pWork, Ipp64fc* a_pR) {
    ippsRealToCplx_64f(a_pPower, a_pPower + a_nQ, a_pWork, a_nQ);
    a_Fft.FFTInv(a_pWork, a_pWork);
    // g chunk by chunk: e^(i*pi*j/Q) times the chunk's anchor, times -i
    // (exact: the parts swap); a chunk of it takes the powers' place.
    Ipp64fc table[kToneChunk];
    Ipp64fc* const tone = reinterpret_cast<Ipp64fc*>(a_pPower);
    GenerateTone(table, ToneTableLength(a_nLags), 1.0, 0.5 / a_nQ, 0.0, ippAlgHintNone);
    const long long nTwoQ = 2LL * a_nQ;
    for (int c = 0, t0 = 0; t0 < a_nLags; ++c, t0 += kToneChunk) {
        const int nLen = a_nLags - t0 < kToneChunk ? a_nLags - t0 : kToneChunk;
        const Ipp64fc a = RootOfUnity(static_cast<long long>(kToneChunk) * c % nTwoQ, nTwoQ);
        ippsCopy_64fc(table, tone, nLen);
        ippsMulC_64fc_I(Ipp64fc{a.im, -a.re}, tone, nLen);
        SeparateHalves(a_pWork, a_nQ, tone, t0, nLen, a_pR);
        if (a_nLags - t0 <= kToneChunk)
            break; // t0 + kToneChunk might not fit an int
    }
}

} // namespace Vex_NALVOR
