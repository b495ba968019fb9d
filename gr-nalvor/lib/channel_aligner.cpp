#include "channel_aligner.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace gr {
namespace nalvor {
namespace {

// Outputs of one shifter call: its inputs, their widened and shifted copies
// and the shifter's own planes stay within a core's L2 cache, and the
// margins and the call's fixed cost are about 1 % of its work.
constexpr std::int64_t kSlice = 8192;

std::int64_t floor_div(std::int64_t a_n, std::int64_t a_d) { return a_n / a_d - (a_n % a_d < 0 ? 1 : 0); }

// The shifter's arguments for Compensate's correction: negated time and
// phase, inverse gain, and the time split as the shifter splits it.
struct shifter_call {
    std::int64_t whole; // W = ceil(-time)
    double rest;        // -time - W, in (-1, 0]
    double phase, gain;
    std::int64_t frame_first; // -NalvorCompensateHalfPad(time)
};

shifter_call call_of(const correction& a_Corr) {
    const double t = -a_Corr.time;
    const double whole = std::ceil(t);
    return shifter_call{static_cast<std::int64_t>(whole), t - whole, -a_Corr.phase, 1.0 / a_Corr.gain,
                        -static_cast<std::int64_t>(NalvorCompensateHalfPad(a_Corr.time))};
}

// The conversions to and from double, exact in any width: built for the
// baseline and for AVX2 on x86-64, the one the processor has chosen when the
// library loads (the baseline's two samples per instruction made them a
// fifth of the block's time).
#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))
#define NALVOR_GR_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define NALVOR_GR_WIDE_CLONES
#endif

// Samples [a_nFrom, a_nFrom + a_nCount) of a_In widened to double, zeros
// before sample 0. Written as plain loops over the parts so that the
// compiler turns them into vector conversions.
NALVOR_GR_WIDE_CLONES void widen(const input_span& a_In, std::int64_t a_nFrom, std::size_t a_nCount, Ipp64fc* a_pDst) {
    const auto zeros = static_cast<std::size_t>(std::clamp<std::int64_t>(-a_nFrom, 0, a_nCount));
    for (std::size_t i = 0; i < zeros; ++i)
        a_pDst[i] = Ipp64fc{0.0, 0.0};
    const gr_complex* in = a_In.m_pAt + (a_nFrom + static_cast<std::int64_t>(zeros) - a_In.m_nAt);
    Ipp64fc* out = a_pDst + zeros;
    for (std::size_t i = 0, n = a_nCount - zeros; i < n; ++i) {
        out[i].re = in[i].real();
        out[i].im = in[i].imag();
    }
}

NALVOR_GR_WIDE_CLONES void narrow(const Ipp64fc* a_pIn, std::size_t a_nCount, gr_complex* a_pOut) {
    for (std::size_t i = 0; i < a_nCount; ++i)
        a_pOut[i] = gr_complex(static_cast<float>(a_pIn[i].re), static_cast<float>(a_pIn[i].im));
}

} // namespace

std::int64_t channel_aligner::ahead(const correction& a_Corr) {
    if (a_Corr.copy)
        return 0;
    return std::max<std::int64_t>(0, kMargin - call_of(a_Corr).whole);
}

void channel_aligner::form(const correction& a_Corr, const input_span& a_In, std::int64_t a_nFirst,
                           std::size_t a_nCount, gr_complex* a_pOut) {
    if (a_Corr.copy) {
        if (a_nFirst < a_In.m_nAt || a_nFirst + static_cast<std::int64_t>(a_nCount) > a_In.m_nAt + a_In.m_nAhead)
            throw std::logic_error("align_cc: the inputs of the outputs asked for are not there");
        const gr_complex* in = a_In.m_pAt + (a_nFirst - a_In.m_nAt);
        std::copy(in, in + a_nCount, a_pOut);
        return;
    }
    for (std::size_t done = 0; done < a_nCount;) {
        const std::size_t n = std::min(a_nCount - done, static_cast<std::size_t>(kSlice));
        shift_slice(a_Corr, a_In, a_nFirst + static_cast<std::int64_t>(done), n, a_pOut + done);
        done += n;
    }
}

void channel_aligner::shift_slice(const correction& a_Corr, const input_span& a_In, std::int64_t a_nFirst,
                                  std::size_t a_nCount, gr_complex* a_pOut) {
    const auto count = static_cast<std::int64_t>(a_nCount);
    const shifter_call c = call_of(a_Corr);
    const std::int64_t from = std::max(a_nFirst - c.whole, c.frame_first);
    const std::int64_t to = a_nFirst - c.whole + count;
    const std::int64_t start =
        std::max(c.frame_first + kGroupAlign * floor_div(from - kMargin - c.frame_first, kGroupAlign), c.frame_first);
    const std::int64_t end = to + kMargin;
    if (std::max<std::int64_t>(start, 0) < a_In.m_nAt - a_In.m_nBehind || end > a_In.m_nAt + a_In.m_nAhead)
        throw std::logic_error("align_cc: the inputs of the outputs asked for are not there");
    const auto n = static_cast<std::size_t>(end - start);
    if (d_Staged.size() < n) { // grown once to a slice's length
        d_Staged.resize(n);
        d_Shifted.resize(n);
    }
    widen(a_In, start, n, d_Staged.data());
    int head = 0, tail = 0;
    const int status = ShiftTimePhaseGain(d_Staged.data(), static_cast<int>(n), c.rest, c.phase, c.gain,
                                          d_Shifted.data(), &head, &tail);
    if (status != 0)
        throw std::runtime_error("ShiftTimePhaseGain failed for the delay " + std::to_string(a_Corr.time));
    narrow(d_Shifted.data() + (from - start), a_nCount, a_pOut);
}

} // namespace nalvor
} // namespace gr
