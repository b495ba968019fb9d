// Raw interleaved samples read in order from a pipe or any other stream that
// cannot seek (a receiver's file sink piped into the tool): nothing is known
// of its length until it ends, so the reader is asked for frames block by
// block and says when there are no more. A stream ending inside a frame is
// refused: its last sample is incomplete.
#ifndef NALVOR_RECORDING_RAW_STREAM_H
#define NALVOR_RECORDING_RAW_STREAM_H

#include "datatype.h"
#include "scratch_buffer.h"

#include "nalvor.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace nalvor_rec {

class CRawStream {
public:
    // a_nFd stays open and owned by the caller; a_Name names it in messages.
    CRawStream(int a_nFd, const std::string& a_Name, const CDatatype& a_Type, int a_nChannels);

    // Reads up to a_nFrames frames, decoding channel c into a_ppOut[c], and
    // returns how many it read: fewer only at the stream's end, 0 after it.
    // Throws CRecordingError for a read error or an incomplete last frame.
    std::size_t Read(std::size_t a_nFrames, Ipp64fc* const* a_ppOut);
    std::uint64_t FramesRead() const { return m_nFrames; }

private:
    // Fills a_nBytes bytes unless the stream ends first; returns the bytes got.
    std::size_t Fill(unsigned char* a_pOut, std::size_t a_nBytes);

    int m_nFd;
    std::string m_Name;
    CDatatype m_Type;
    int m_nChannels;
    std::uint64_t m_nFrames = 0;
    bool m_bEnded = false;
    CScratchBuffer<unsigned char> m_Raw;
};

} // namespace nalvor_rec

#endif
