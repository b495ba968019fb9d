// Complex tone generation.
//
// The phase of sample k is 2*pi*frac(f*k) + phase. Forming f*k in double
// precision would lose the fraction for long tones (at k = 2^28 one rounding
// of f*k is worth 3e-8 cycles), so the product is split into four partial
// products that are each exact, and only their fractional parts are summed.
// The result is accurate to about 1e-16 cycles at any k.
#include "checks.h"

#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;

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

// frac(a_fFreq * a_nK) for 0 <= a_fFreq < 1 and 0 <= a_nK < 2^31, to about 1e-16.
double FracOfProduct(double a_fFreqHi, double a_fFreqLo, int a_nK) {
    // k = kHi + kLo with kLo < 2^14 and kHi a multiple of 2^14: every partial
    // product has at most 27 + 17 bits and is exact.
    const double fKHi = static_cast<double>(a_nK & ~0x3FFF);
    const double fKLo = static_cast<double>(a_nK & 0x3FFF);
    double fErr = 0.0;
    double fSum = TwoSum(Frac(a_fFreqHi * fKHi), Frac(a_fFreqHi * fKLo), &fErr);
    fSum = TwoSum(fSum, Frac(a_fFreqLo * fKHi), &fErr);
    fSum = TwoSum(fSum, Frac(a_fFreqLo * fKLo), &fErr);
    // Frac of the rounded sum is exact; the error term is a few ulps at most.
    const double fFrac = Frac(fSum) + fErr;
    return fFrac < 0.0 ? fFrac + 1.0 : (fFrac >= 1.0 ? fFrac - 1.0 : fFrac);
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
    for (int k = 0; k < a_nLen; ++k) {
        const double fAngle = kTwoPi * FracOfProduct(fHi, fLo, k) + fPhase;
        a_pDst[k] = Ipp64fc{a_fMagn * std::cos(fAngle), a_fMagn * std::sin(fAngle)};
    }
    // Phase that continues the tone at k = a_nLen, reduced to [0, 2*pi).
    const double fNext = kTwoPi * FracOfProduct(fHi, fLo, a_nLen) + fPhase;
    *a_pPhase = fNext >= kTwoPi ? fNext - kTwoPi : fNext;
    return kIppOk;
}
