#include "ref_fft.h"

#include <cassert>
#include <cmath>
#include <utility>

namespace nvacc {

CRefFft::CRefFft(std::size_t a_nLength) : m_nLength(a_nLength), m_Twiddle(a_nLength / 2), m_Reverse(a_nLength) {
    assert(a_nLength >= 1 && (a_nLength & (a_nLength - 1)) == 0);
    const long double fTwoPi = 6.283185307179586476925286766559L;
    for (std::size_t k = 0; k < m_Twiddle.size(); ++k) {
        const long double fA = -fTwoPi * static_cast<long double>(k) / static_cast<long double>(a_nLength);
        m_Twiddle[k] = cd(static_cast<double>(std::cos(fA)), static_cast<double>(std::sin(fA)));
    }
    int nBits = 0;
    while ((std::size_t{1} << nBits) < a_nLength)
        ++nBits;
    for (std::size_t i = 0; i < a_nLength; ++i) {
        std::uint32_t r = 0;
        for (int b = 0; b < nBits; ++b)
            r |= static_cast<std::uint32_t>((i >> b) & 1u) << (nBits - 1 - b);
        m_Reverse[i] = r;
    }
}

void CRefFft::Inverse(std::vector<cd>& a_Data) const {
    Transform(a_Data, true);
    const double fScale = 1.0 / static_cast<double>(m_nLength);
    for (cd& z : a_Data)
        z *= fScale;
}

void CRefFft::Transform(std::vector<cd>& a_Data, bool a_bInverse) const {
    assert(a_Data.size() == m_nLength);
    const std::size_t n = m_nLength;
    for (std::size_t i = 0; i < n; ++i)
        if (i < m_Reverse[i])
            std::swap(a_Data[i], a_Data[m_Reverse[i]]);
    const double fSign = a_bInverse ? -1.0 : 1.0;
    for (std::size_t nHalf = 1; nHalf < n; nHalf *= 2) {
        const std::size_t nStep = n / (2 * nHalf);
        for (std::size_t i = 0; i < n; i += 2 * nHalf) {
            for (std::size_t j = 0; j < nHalf; ++j) {
                const cd w = m_Twiddle[j * nStep];
                const double fWr = w.real(), fWi = fSign * w.imag();
                const cd v = a_Data[i + j + nHalf];
                const cd wv(v.real() * fWr - v.imag() * fWi, v.real() * fWi + v.imag() * fWr);
                const cd u = a_Data[i + j];
                a_Data[i + j] = u + wv;
                a_Data[i + j + nHalf] = u - wv;
            }
        }
    }
}

} // namespace nvacc
