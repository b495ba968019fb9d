// Twiddle factors of the radix-4 stages.
//
// Every factor is e^(-2*pi*i*j/N) for some j < N. Those of the first octant
// are formed in extended precision as the product of a coarse and a fine
// factor, e^(-i*(theta_a + theta_b)) with a*B + b = j, each from cos and sin
// of a reduced angle, and rounded once: each is the correctly rounded value or
// within one unit of it, at a cost of one multiplication instead of one cos
// and sin per factor. The rest of the circle follows by exact symmetries:
// swapping cos and sin about pi/4, and quarter turns
// e^(-2*pi*i*(j + N/4)/N) = -i * e^(-2*pi*i*j/N).
#include "fft_layout.h"
#include "two_pi.h"

#include <cmath>

namespace {

constexpr int kFineLen = 256;

// e^(-2*pi*i*j/N), 0 <= j < N/4 (N >= 8), as stage 0's w_1(j).
void FillQuarter(long long a_nN, Ipp64fc* a_pTw) {
    const long double fStep = nvp::kTwoPiLong / static_cast<long double>(a_nN);
    const long long nEighth = a_nN / 8;
    long double fFineC[kFineLen], fFineS[kFineLen];
    const int nFine = nEighth + 1 < kFineLen ? static_cast<int>(nEighth + 1) : kFineLen;
    for (int b = 0; b < nFine; ++b) {
        fFineC[b] = std::cos(fStep * b);
        fFineS[b] = std::sin(fStep * b);
    }
    for (long long j0 = 0; j0 <= nEighth; j0 += kFineLen) {
        const long double fC = std::cos(fStep * static_cast<long double>(j0));
        const long double fS = std::sin(fStep * static_cast<long double>(j0));
        for (int b = 0; b < kFineLen && j0 + b <= nEighth; ++b) {
            const double fCos = static_cast<double>(fC * fFineC[b] - fS * fFineS[b]);
            const double fSin = static_cast<double>(fS * fFineC[b] + fC * fFineS[b]);
            const long long j = j0 + b;
            a_pTw[nvp::FftTwiddleIndex(static_cast<int>(j), 1)] = Ipp64fc{fCos, -fSin};
            if (j > 0) // angle pi/2 - angle: cos and sin swap
                a_pTw[nvp::FftTwiddleIndex(static_cast<int>(a_nN / 4 - j), 1)] = Ipp64fc{fSin, -fCos};
        }
    }
}

} // namespace

void nvp::FillFftTwiddles(int a_nOrder, Ipp64fc* a_pTw) {
    const long long nN = 1LL << a_nOrder;
    if (nN < 8)
        return;
    // Stage 0's w_1(p), p < N/4, is the first quarter; all others are read
    // from it.
    const int nQuarterShift = a_nOrder - 2;
    const long long nQuarterMask = nN / 4 - 1;
    FillQuarter(nN, a_pTw);
    auto root = [&](long long a_nJ) {
        const Ipp64fc w = a_pTw[FftTwiddleIndex(static_cast<int>(a_nJ & nQuarterMask), 1)];
        switch (a_nJ >> nQuarterShift) { // times (-i)^q
        case 0:
            return w;
        case 1:
            return Ipp64fc{w.im, -w.re};
        default:
            return Ipp64fc{-w.re, -w.im};
        }
    };
    Ipp64fc* pStage = a_pTw;
    long long nS = 1;
    for (long long nL = nN; nL >= 8; nL /= 4, nS *= 4) {
        const int m = static_cast<int>(nL / 4);
        for (int p = 0; p < m; ++p)
            for (int k = (nS == 1 ? 2 : 1); k < 4; ++k)
                pStage[FftTwiddleIndex(p, k)] = root(static_cast<long long>(p) * k * nS);
        pStage += 3 * m;
    }
}
