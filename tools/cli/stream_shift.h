// shift and compensate over recordings of any length, block by block.
//
// Each output sample of the library's shifter depends on the 24 input samples
// around its position moved by the delay's whole part (zeros outside the
// recording). A time t is split as the shifter splits it: W = trunc(t) and the
// rest t - W (exact in floating point), whose fraction is bit for bit the
// fraction of t. One block of outputs [m0, m1) is then one ShiftTimePhaseGain
// call with time t - W on the inputs [m0 - W - 16, m1 - W + 16), the whole
// move W being done by where that window is cut: every output is formed from
// the same inputs and coefficients as in one call on the whole recording, so
// the streamed output equals it bit for bit (the tests check it). The window
// slides over the input, so memory is one block plus the spread of the
// channels' whole delays (and, reading a stream of unknown length, a positive
// delay's whole part, read ahead to learn that the outputs exist).
//
// A recording whose known length fits one block is done by one library call
// per channel (ShiftTimePhaseGain, Compensate), as before streaming existed.
//
// A pass with an equaliser is always streamed: each block's outputs are the
// taps applied to the compensated channel over the block widened by the
// taps' reach, that channel taken as the library's padded frame gives it
// (zeros beyond), so the output does not depend on the block size.
#ifndef NALVOR_TOOLS_STREAM_SHIFT_H
#define NALVOR_TOOLS_STREAM_SHIFT_H

#include "cli_recording.h"
#include "progress.h"

#include "nalvor_recording.hpp"

#include <cstddef>
#include <vector>

namespace nalvor_cli {

// What one channel undergoes, with the values the user gave the command.
struct CChannelPass {
    enum class EKind { kShift, kCompensate, kCopy };
    EKind m_eKind = EKind::kCopy;
    double m_fTime = 0, m_fPhase = 0, m_fGain = 1;
    int m_nPad = 0; // compensate: Compensate's a_nPadLength
    // compensate: an equaliser applied after the delay (NalvorEqualise), its
    // taps from -m_nTapsHalf to m_nTapsHalf; none when empty.
    std::vector<Ipp64fc> m_Taps;
    int m_nTapsHalf = 0;
};

// Frames per block: NALVOR_STREAM_BLOCK when set (a test's small blocks),
// else about 1 MiB of samples over all the channels.
std::size_t StreamBlockFrames(int a_nChannels);

// Runs every frame of a_Source through a_Passes (one per channel) into
// a_Writer; returns the frames written. Throws CCliError when a library call
// fails or the input is refused; a_Writer is then left uncommitted.
std::uint64_t StreamPasses(CFrameSource& a_Source, const std::vector<CChannelPass>& a_Passes,
                           nalvor_rec::CRecordingWriter& a_Writer, std::size_t a_nBlock, CProgress& a_Progress);

} // namespace nalvor_cli

#endif
