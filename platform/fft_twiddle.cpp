// Twiddle factors of the radix-4 stages.
//
// Stage 0's factors w_1(p) = e^(-2*pi*i*p/N), p < N/4, are computed in
// extended precision with the angle reduced to the first octant, so each is
// the correctly rounded value or within one unit of it. Every other factor is
// e^(-2*pi*i*j/N) for some j < N, obtained from those by an exact quarter
// turn: e^(-2*pi*i*(j + N/4)/N) = -i * e^(-2*pi*i*j/N).
#include "fft_layout.h"

#include <cmath>
#include <utility>

namespace {

// cos and sin of 2*pi*k/N for 0 <= k <= N/4, from the first octant.
void UnitRoot(long long a_nK, long long a_nN, double* a_pCos, double* a_pSin) {
    const long double fTwoPi = 6.283185307179586476925286766559L;
    const bool bSwap = 8 * a_nK > a_nN; // (pi/4, pi/2]: swap cos and sin around pi/4
    const long long nK = bSwap ? a_nN / 4 - a_nK : a_nK;
    const long double fAngle = fTwoPi * static_cast<long double>(nK) / static_cast<long double>(a_nN);
    double fC = static_cast<double>(std::cos(fAngle));
    double fS = static_cast<double>(std::sin(fAngle));
    if (bSwap)
        std::swap(fC, fS);
    *a_pCos = fC;
    *a_pSin = fS;
}

} // namespace

void nvp::FillFftTwiddles(int a_nOrder, Ipp64fc* a_pTw) {
    const long long nN = 1LL << a_nOrder;
    if (nN < 8)
        return;
    const int nQuarter = static_cast<int>(nN / 4);
    for (int p = 0; p < nQuarter; ++p) {
        double fC = 0.0, fS = 0.0;
        UnitRoot(p, nN, &fC, &fS);
        a_pTw[FftTwiddleIndex(p, 1)] = Ipp64fc{fC, -fS};
    }
    // e^(-2*pi*i*j/N) for any 0 <= j < N from the first quarter.
    auto root = [&](long long a_nJ) {
        Ipp64fc w = a_pTw[FftTwiddleIndex(static_cast<int>(a_nJ % nQuarter), 1)];
        for (long long q = a_nJ / nQuarter; q > 0; --q)
            w = Ipp64fc{w.im, -w.re};
        return w;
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
