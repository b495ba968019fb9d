// The tone estimator's spectrum and autocorrelation from transforms of a
// quarter of the zero-extended length.
#include "quarter_spectra.h"

#include "circle_constants.h"
#include "estimator_helpers.h"

namespace Vex_NALVOR {

void QuarterSpectra(CComplexFft& a_Fft, const Ipp64fc* a_pX, int a_nLen, int a_nQ, Ipp64fc* a_pPlanes) {
    const double fM = 4.0 * a_nQ;
    for (int r = 0; r < 4; ++r) {
        Ipp64fc* pPlane = a_pPlanes + static_cast<long long>(r) * a_nQ;
        if (r == 0) {
            ippsCopy_64fc(a_pX, pPlane, a_nLen);
        } else {
            // e^(-2*pi*i*r*t/M): the factors of the long transform's first
            // stage that its zeros made the only ones left.
            GenerateTone(pPlane, a_nLen, 1.0, -r / fM, 0.0, ippAlgHintNone);
            ippsMul_64fc_I(a_pX, pPlane, a_nLen);
        }
        ippsZero_64fc(pPlane + a_nLen, a_nQ - a_nLen); // nothing for n = Q
        a_Fft.FFTFwd(pPlane, pPlane);
    }
}

namespace {

// Chunks of the magnitude search: the scratch of one stays in the
// first-level cache, so each plane goes through memory once.
constexpr int kPassChunk = 2048;

inline int Chunk(int a_nLen, int a_nStart) { return a_nLen - a_nStart < kPassChunk ? a_nLen - a_nStart : kPassChunk; }

} // namespace

int StrongestBin(const Ipp64fc* a_pPlanes, int a_nQ, double* a_pScratch) {
    int nBest = -1;
    double fBest = 0.0;
    for (int r = 0; r < 4; ++r) {
        const Ipp64fc* pPlane = a_pPlanes + static_cast<long long>(r) * a_nQ;
        double fMax = 0.0;
        int m = -1;
        for (int m0 = 0; m0 < a_nQ; m0 += kPassChunk) {
            const int nLen = Chunk(a_nQ, m0);
            double fChunkMax = 0.0;
            int nAt = 0;
            ippsMagnitude_64fc(pPlane + m0, a_pScratch, nLen);
            ippsMaxIndx_64f(a_pScratch, nLen, &fChunkMax, &nAt); // lowest index among equal maxima
            if (m < 0 || fChunkMax > fMax) {                     // so is a later chunk's only when greater
                fMax = fChunkMax;
                m = m0 + nAt;
            }
        }
        // Of equal maxima in two planes the lower bin wins: 4m + r.
        const int j = 4 * m + r;
        if (nBest < 0 || fMax > fBest || (fMax == fBest && j < nBest)) {
            nBest = j;
            fBest = fMax;
        }
    }
    return nBest;
}

namespace {

// r[tau] from V = IDFT_Q(P0 + i*P2) (divided by Q): with u = conj(V[-tau]),
// Z0 = (V + u) / 2 and Z2 = (V - u) / (2i) are the inverses of P0 and P2, and
// the 2Q-point inverse of the even bins is (Z0 + e^(i*pi*tau/Q) * Z2) / 2 =
// ((V + u) + g * (V - u)) / 4 with g = e^(i*(pi*tau/Q - pi/2)) in a_pTone.
void SeparateHalves(const Ipp64fc* a_pV, int a_nQ, const Ipp64fc* a_pTone, int a_nLags, Ipp64fc* a_pR) {
    for (int t = 0; t < a_nLags; ++t) {
        const Ipp64fc v = a_pV[t], w = a_pV[(a_nQ - t) & (a_nQ - 1)], g = a_pTone[t];
        const double fSumRe = v.re + w.re, fSumIm = v.im - w.im; // v + conj(w)
        const double fDifRe = v.re - w.re, fDifIm = v.im + w.im; // v - conj(w)
        a_pR[t] = Ipp64fc{0.25 * (fSumRe + (g.re * fDifRe - g.im * fDifIm)),
                          0.25 * (fSumIm + (g.re * fDifIm + g.im * fDifRe))};
    }
}

} // namespace

void AutocorrelationLags(CComplexFft& a_Fft, const Ipp64fc* a_pPlanes, int a_nQ, int a_nLags, double* a_pScratch,
                         Ipp64fc* a_pWork, Ipp64fc* a_pTone, Ipp64fc* a_pR) {
    ippsPowerSpectr_64fc(a_pPlanes, a_pScratch, a_nQ);
    ippsPowerSpectr_64fc(a_pPlanes + 2LL * a_nQ, a_pScratch + a_nQ, a_nQ);
    ippsRealToCplx_64f(a_pScratch, a_pScratch + a_nQ, a_pWork, a_nQ);
    a_Fft.FFTInv(a_pWork, a_pWork);
    GenerateTone(a_pTone, a_nLags, 1.0, 0.5 / a_nQ, -0.5 * kPi, ippAlgHintNone);
    SeparateHalves(a_pWork, a_nQ, a_pTone, a_nLags, a_pR);
}

} // namespace Vex_NALVOR
