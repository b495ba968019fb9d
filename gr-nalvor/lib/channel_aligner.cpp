#include "channel_aligner.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace gr {
namespace nalvor {
namespace {

// Inputs beyond the 24 taps on each side of a call: the taps reach 11 before
// and 12 after, the rest's whole part moves them by 0 or 1.
constexpr std::int64_t kMargin = 16;
// A multiple of every vector kernel's group of outputs.
constexpr std::int64_t kGroupAlign = 64;
// Inputs kept behind the next output: the longest negative delay's look-back
// and a call's aligned start before it.
constexpr std::int64_t kKeep = static_cast<std::int64_t>(kMaxAlignDelay) + 2 * kMargin + kGroupAlign;
// The window drops what it no longer needs once that is this long, so that
// moving the rest down costs little per sample.
constexpr std::int64_t kCompactAt = std::int64_t{1} << 16;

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

} // namespace

channel_aligner::channel_aligner() : d_nBase(-kKeep), d_Window(static_cast<std::size_t>(kKeep), Ipp64fc{0.0, 0.0}) {}

void channel_aligner::append(const gr_complex* a_pIn, std::size_t a_nCount) {
    // Grown (geometrically) without zeroing what is written next.
    for (std::size_t i = 0; i < a_nCount; ++i)
        d_Window.push_back(Ipp64fc{a_pIn[i].real(), a_pIn[i].imag()});
}

std::int64_t channel_aligner::ahead(const correction& a_Corr) {
    if (a_Corr.copy)
        return 0;
    return std::max<std::int64_t>(0, kMargin - call_of(a_Corr).whole);
}

void channel_aligner::form(const correction& a_Corr, std::int64_t a_nFirst, std::size_t a_nCount, gr_complex* a_pOut) {
    if (a_nCount == 0)
        return;
    const auto count = static_cast<std::int64_t>(a_nCount);
    if (a_Corr.copy) {
        const Ipp64fc* in = d_Window.data() + (a_nFirst - d_nBase);
        for (std::size_t i = 0; i < a_nCount; ++i)
            a_pOut[i] = gr_complex(static_cast<float>(in[i].re), static_cast<float>(in[i].im));
        return;
    }
    const shifter_call c = call_of(a_Corr);
    const std::int64_t from = std::max(a_nFirst - c.whole, c.frame_first);
    const std::int64_t to = a_nFirst - c.whole + count;
    const std::int64_t start =
        std::max(c.frame_first + kGroupAlign * floor_div(from - kMargin - c.frame_first, kGroupAlign), c.frame_first);
    const std::int64_t end = to + kMargin;
    if (start < d_nBase || end > seen())
        throw std::logic_error("align_cc: the window does not hold the inputs of the outputs asked for");
    const auto n = static_cast<std::size_t>(end - start);
    d_Shifted.resize(n);
    int head = 0, tail = 0;
    const int status = ShiftTimePhaseGain(d_Window.data() + (start - d_nBase), static_cast<int>(n), c.rest, c.phase,
                                          c.gain, d_Shifted.data(), &head, &tail);
    if (status != 0)
        throw std::runtime_error("ShiftTimePhaseGain failed for the delay " + std::to_string(a_Corr.time));
    const Ipp64fc* kept = d_Shifted.data() + (from - start);
    for (std::size_t i = 0; i < a_nCount; ++i)
        a_pOut[i] = gr_complex(static_cast<float>(kept[i].re), static_cast<float>(kept[i].im));
}

void channel_aligner::forget_before(std::int64_t a_nFirst) {
    const std::int64_t drop = a_nFirst - kKeep - d_nBase;
    if (drop < kCompactAt)
        return;
    d_Window.erase(d_Window.begin(), d_Window.begin() + drop);
    d_nBase += drop;
}

} // namespace nalvor
} // namespace gr
