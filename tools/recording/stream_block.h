// The current block of every channel of a stream (frame_source.h) whose
// length is known only at its end: blocks are taken in order of their
// starts, each from a_nStart for a_nCount frames; what lies before a block is
// let go, and a hop beyond the block is read past.
#ifndef NALVOR_RECORDING_STREAM_BLOCK_H
#define NALVOR_RECORDING_STREAM_BLOCK_H

#include "frame_source.h"

#include <cstdint>
#include <vector>

namespace nalvor_rec {

class CStreamBlock {
public:
    explicit CStreamBlock(CFrameSource& a_Source);

    // Holds the frames [a_nStart, a_nStart + a_nCount), or fewer at the end;
    // returns how many. a_nStart never goes back.
    std::uint64_t Take(std::uint64_t a_nStart, std::uint64_t a_nCount);
    // The frame after the last read.
    std::uint64_t End() const { return m_nBase + m_Buf[0].size(); }
    const Ipp64fc* Channel(int a_nChannel) const { return m_Buf[static_cast<std::size_t>(a_nChannel)].data(); }

private:
    void SkipTo(std::uint64_t a_nStart);

    CFrameSource& m_Source;
    std::vector<std::vector<Ipp64fc>> m_Buf;
    std::uint64_t m_nBase = 0;
    bool m_bEnded = false;
};

} // namespace nalvor_rec

#endif
