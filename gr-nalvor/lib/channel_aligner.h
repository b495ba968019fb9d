// One channel of align_cc: the calls that form its outputs as Compensate
// forms them over the whole stream.
//
// Compensate(x, t) shifts by -t: the shifter splits -t into W = ceil(-t) and
// the rest -t - W (exact in floating point), and treats the signal as lying
// in a frame of zeros that starts h = NalvorCompensateHalfPad(t) samples
// before it. Outputs [m0, m1) are then one ShiftTimePhaseGain call with the
// rest on the inputs [m0 - W - 16, m1 - W + 16), the call's start put on the
// vector kernel's grid of 64 counted from the frame's start: each output is
// formed from the same inputs, coefficients and kernel as in the one call on
// the whole stream, so it is the same bit for bit, however the stream is cut
// into work() calls or a call into slices. Before sample 0 the inputs are
// zeros, as in the frame.
//
// The inputs are read where the scheduler keeps them (the block's history
// holds the look-back), a slice of outputs at a time: the slice's inputs
// widened to double, shifted and rounded back stay in the core's caches
// instead of passing through memory three times.
#ifndef INCLUDED_NALVOR_CHANNEL_ALIGNER_H
#define INCLUDED_NALVOR_CHANNEL_ALIGNER_H

#include "correction.h"

#include "nalvor.h"

#include <gnuradio/gr_complex.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gr {
namespace nalvor {

// The inputs of one channel in a work() call: m_pAt[i] is sample m_nAt + i
// for -m_nBehind <= i < m_nAhead.
struct input_span {
    const gr_complex* m_pAt;
    std::int64_t m_nAt;
    std::int64_t m_nBehind, m_nAhead;
};

class channel_aligner {
    // Inputs beyond the 24 taps on each side of a call: the taps reach 11
    // before and 12 after, the rest's whole part moves them by 0 or 1.
    static constexpr std::int64_t kMargin = 16;
    // A multiple of every vector kernel's group of outputs.
    static constexpr std::int64_t kGroupAlign = 64;

public:
    // Inputs past an output that forming it needs.
    static std::int64_t ahead(const correction& a_Corr);
    // Inputs before an output that forming it may need, whatever the
    // correction (within kMaxAlignDelay): the longest negative delay's
    // look-back and a call's aligned start before it.
    static constexpr std::int64_t kBehind = static_cast<std::int64_t>(kMaxAlignDelay) + 2 * kMargin + kGroupAlign;

    // Outputs [a_nFirst, a_nFirst + a_nCount) with a_Corr from a_In.
    // Throws std::logic_error when a_In lacks inputs they need,
    // std::runtime_error when the library refuses the call.
    void form(const correction& a_Corr, const input_span& a_In, std::int64_t a_nFirst, std::size_t a_nCount,
              gr_complex* a_pOut);

private:
    void shift_slice(const correction& a_Corr, const input_span& a_In, std::int64_t a_nFirst, std::size_t a_nCount,
                     gr_complex* a_pOut);

    std::vector<Ipp64fc> d_Staged;  // a slice's inputs, widened
    std::vector<Ipp64fc> d_Shifted; // and shifted
};

} // namespace nalvor
} // namespace gr

#endif
