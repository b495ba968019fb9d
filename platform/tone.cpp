// Complex tone generation.
//
// The phase of sample k is 2*pi*frac(f*k) + phase. Forming f*k in double
// precision would lose the fraction for long tones (at k = 2^28 one rounding
// of f*k is worth 3e-8 cycles), so the product is split into four partial
// products that are each exact, and only their fractional parts are summed.
// The result is accurate to about 1e-16 cycles at any k.
//
// Evaluating cos and sin for every sample is slow, so the tone is built in
// blocks of B samples, B about sqrt(n): sample a*B + j is the anchor
// magn * e^(i*angle(a*B)) times the table entry e^(i*2*pi*frac(f*j)). Anchors
// and table are evaluated from the exact fractions to about one unit in the
// last place, so each sample carries only that and the rounding of one complex
// product, at any length, where a rotation recurrence would drift.
#include "checks.h"
#include "two_pi.h"
#include "vec_dispatch.h"

#include <cmath>

namespace {

using nvp::kTwoPi;
using nvp::kTwoPiLo;

// Veltkamp split: a_fX = *a_pHi + *a_pLo, *a_pHi with at most 26 significant bits.
void Split(double a_fX, double* a_pHi, double* a_pLo) {
    const double fC = 134217729.0 * a_fX; // 2^27 + 1
    const double fHi = fC - (fC - a_fX);
    *a_pHi = fHi;
    *a_pLo = a_fX - fHi;
}

inline double Frac(double a_fX) { return a_fX - std::floor(a_fX); }

// a_fA + a_fB with its rounding error added to *a_pErr (Knuth's two-sum).
inline double TwoSum(double a_fA, double a_fB, double* a_pErr) {
    const double fS = a_fA + a_fB;
    const double fBb = fS - a_fA;
    *a_pErr += (a_fA - (fS - fBb)) + (a_fB - fBb);
    return fS;
}

// frac(a_fFreq * a_nK) for 0 <= a_fFreq < 1 and 0 <= a_nK < 2^31 as the sum
// *a_pHi + *a_pLo, *a_pHi in [0, 1) and *a_pLo a few ulps at most.
void FracParts(double a_fFreqHi, double a_fFreqLo, int a_nK, double* a_pHi, double* a_pLo) {
    // k = kHi + kLo with kLo < 2^14 and kHi a multiple of 2^14: every partial
    // product has at most 27 + 17 bits and is exact.
    const double fKHi = static_cast<double>(a_nK & ~0x3FFF);
    const double fKLo = static_cast<double>(a_nK & 0x3FFF);
    double fErr = 0.0;
    double fSum = TwoSum(Frac(a_fFreqHi * fKHi), Frac(a_fFreqHi * fKLo), &fErr);
    fSum = TwoSum(fSum, Frac(a_fFreqLo * fKHi), &fErr);
    fSum = TwoSum(fSum, Frac(a_fFreqLo * fKLo), &fErr);
    // Frac of the rounded sum is exact; the error term is a few ulps at most.
    *a_pHi = Frac(fSum);
    *a_pLo = fErr;
}

// frac(a_fFreq * a_nK) as one double in [0, 1), to about 1e-16.
double FracOfProduct(double a_fFreqHi, double a_fFreqLo, int a_nK) {
    double fHi = 0.0, fLo = 0.0;
    FracParts(a_fFreqHi, a_fFreqLo, a_nK, &fHi, &fLo);
    const double fFrac = fHi + fLo;
    return fFrac < 0.0 ? fFrac + 1.0 : (fFrac >= 1.0 ? fFrac - 1.0 : fFrac);
}

// a_fA * a_fB exactly as *a_pHi + *a_pLo (Dekker's product, no FMA needed).
void TwoProduct(double a_fA, double a_fB, double* a_pHi, double* a_pLo) {
    double fAh = 0.0, fAl = 0.0, fBh = 0.0, fBl = 0.0;
    Split(a_fA, &fAh, &fAl);
    Split(a_fB, &fBh, &fBl);
    const double fP = a_fA * a_fB;
    *a_pHi = fP;
    *a_pLo = ((fAh * fBh - fP) + fAh * fBl + fAl * fBh) + fAl * fBl;
}

// a_fMagn * e^(i*(2*pi*frac(f*k) + a_fPhase)). The angle is formed as an
// unevaluated sum hi + lo about 1e-31 exact, and cos and sin of hi are
// corrected to first order in lo, so the result is within about one unit in
// the last place.
Ipp64fc Phasor(double a_fFreqHi, double a_fFreqLo, int a_nK, double a_fMagn, double a_fPhase) {
    double fHi = 0.0, fLo = 0.0;
    FracParts(a_fFreqHi, a_fFreqLo, a_nK, &fHi, &fLo);
    double fP = 0.0, fE = 0.0;
    TwoProduct(kTwoPi, fHi, &fP, &fE);
    double fErr = fE + kTwoPiLo * fHi + kTwoPi * fLo;
    const double fAngle = TwoSum(fP, a_fPhase, &fErr);
    const double fC = std::cos(fAngle), fS = std::sin(fAngle);
    return Ipp64fc{a_fMagn * (fC - fErr * fS), a_fMagn * (fS + fErr * fC)};
}

constexpr int kMaxBlock = 1024;

// A power of two near sqrt(a_nLen), from 16 to kMaxBlock.
int BlockLength(int a_nLen) {
    int nBlock = 16;
    while (nBlock < kMaxBlock && static_cast<long long>(nBlock) * nBlock < a_nLen)
        nBlock *= 2;
    return nBlock;
}

} // namespace

IppStatus ippsTone_Direct_64fc(Ipp64fc* a_pDst, int a_nLen, double a_fMagn, double a_fRFreq, double* a_pPhase,
                               IppHintAlgorithm /*a_eHint*/) {
    if (IppStatus s = nvp::CheckArgs(a_nLen, a_pDst, a_pPhase))
        return s;
    const double fPhase = *a_pPhase;
    // Written so that NaN fails every test.
    if (!(a_fMagn > 0.0) || !(a_fRFreq >= 0.0 && a_fRFreq < 1.0) || !(fPhase >= 0.0 && fPhase < kTwoPi))
        return kIppRangeErr;
    double fHi = 0.0, fLo = 0.0;
    Split(a_fRFreq, &fHi, &fLo);
    const int nBlock = BlockLength(a_nLen);
    const int nTable = a_nLen < nBlock ? a_nLen : nBlock;
    Ipp64fc table[kMaxBlock];
    for (int j = 0; j < nTable; ++j)
        table[j] = Phasor(fHi, fLo, j, 1.0, 0.0);
    const nvp::VecKernels& kernels = nvp::ActiveVecKernels();
    for (int k0 = 0; k0 < a_nLen; k0 += nTable) {
        const int nCount = a_nLen - k0 < nTable ? a_nLen - k0 : nTable;
        kernels.pMulC(table, Phasor(fHi, fLo, k0, a_fMagn, fPhase), a_pDst + k0, nCount);
        if (nCount < nTable)
            break; // k0 + nTable might not fit an int
    }
    // Phase that continues the tone at k = a_nLen, reduced to [0, 2*pi).
    const double fNext = kTwoPi * FracOfProduct(fHi, fLo, a_nLen) + fPhase;
    *a_pPhase = fNext >= kTwoPi ? fNext - kTwoPi : fNext;
    return kIppOk;
}
