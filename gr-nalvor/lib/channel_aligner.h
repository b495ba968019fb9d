// One channel of align_cc: the window of inputs the shifter still needs, and
// the calls that form its outputs as Compensate forms them over the whole
// stream.
//
// Compensate(x, t) shifts by -t: the shifter splits -t into W = ceil(-t) and
// the rest -t - W (exact in floating point), and treats the signal as lying
// in a frame of zeros that starts h = NalvorCompensateHalfPad(t) samples
// before it. Outputs [m0, m1) are then one ShiftTimePhaseGain call with the
// rest on the inputs [m0 - W - 16, m1 - W + 16), the call's start put on the
// vector kernel's grid of 64 counted from the frame's start: each output is
// formed from the same inputs, coefficients and kernel as in the one call on
// the whole stream, so it is the same bit for bit, however the stream is cut
// into work() calls. Before sample 0 the window holds zeros, as the frame
// does.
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

class channel_aligner {
public:
    channel_aligner();

    // Appends the inputs from Seen() on.
    void append(const gr_complex* a_pIn, std::size_t a_nCount);
    std::int64_t seen() const { return d_nBase + static_cast<std::int64_t>(d_Window.size()); }

    // Inputs past an output that forming it needs.
    static std::int64_t ahead(const correction& a_Corr);

    // Outputs [a_nFirst, a_nFirst + a_nCount) with a_Corr; the inputs they
    // need must have been appended. Throws std::runtime_error when the
    // library refuses the call.
    void form(const correction& a_Corr, std::int64_t a_nFirst, std::size_t a_nCount, gr_complex* a_pOut);

    // The outputs from a_nFirst on no longer need the inputs before it
    // less the look-back of the longest delay.
    void forget_before(std::int64_t a_nFirst);

private:
    std::int64_t d_nBase; // position of d_Window[0]
    std::vector<Ipp64fc> d_Window;
    std::vector<Ipp64fc> d_Shifted;
};

} // namespace nalvor
} // namespace gr

#endif
