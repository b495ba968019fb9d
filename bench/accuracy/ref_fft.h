// A plain radix-2 FFT for the accuracy study. It is independent of the
// library's own transform, so the signals the study builds and the
// alternative estimator it runs share no code with what is being measured.
#ifndef NALVOR_ACCURACY_REF_FFT_H
#define NALVOR_ACCURACY_REF_FFT_H

#include <complex>
#include <cstdint>
#include <vector>

namespace nvacc {

using cd = std::complex<double>;

// One power-of-two length. The twiddles are computed one by one with
// std::cos and std::sin, so each is within an ulp or two; the object is
// immutable after construction and may be shared between threads.
class CRefFft {
public:
    explicit CRefFft(std::size_t a_nLength);

    std::size_t Length() const { return m_nLength; }
    // X[k] = sum over t of x[t] e^(-2 pi i k t / N), in place.
    void Forward(std::vector<cd>& a_Data) const { Transform(a_Data, false); }
    // The inverse, divided by N, in place.
    void Inverse(std::vector<cd>& a_Data) const;

private:
    void Transform(std::vector<cd>& a_Data, bool a_bInverse) const;

    std::size_t m_nLength;
    std::vector<cd> m_Twiddle;            // e^(-2 pi i k / N), k < N/2
    std::vector<std::uint32_t> m_Reverse; // bit-reversed index
};

// Signed frequency index of bin a_nK of an a_nLength-point transform:
// a_nK for the lower half, a_nK - a_nLength above it.
inline long long SignedBin(std::size_t a_nK, std::size_t a_nLength) {
    return a_nK < a_nLength / 2 ? static_cast<long long>(a_nK)
                                : static_cast<long long>(a_nK) - static_cast<long long>(a_nLength);
}

} // namespace nvacc

#endif
