// The input frames [Base(), End()) of every channel of a source, read in
// order as a window that slides over it: zeros before the recording and
// after its end. The window's storage is kept as it slides, so that reading
// a block costs no fresh memory and no zero fill.
#ifndef NALVOR_TOOLS_INPUT_WINDOW_H
#define NALVOR_TOOLS_INPUT_WINDOW_H

#include "cli_recording.h"

#include "nalvor_recording.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nalvor_cli {

class CInputWindow {
public:
    // Reads a_nChunk frames at a time.
    CInputWindow(CFrameSource& a_Source, std::size_t a_nChunk);

    std::int64_t Base() const { return m_nBase; }
    std::int64_t End() const { return m_nBase + static_cast<std::int64_t>(m_nLength); }
    bool Ended() const { return m_bEnded; }

    // Reads until End() reaches a_nHi or the input ends, keeping nothing
    // before a_nLo.
    void Fill(std::int64_t a_nLo, std::int64_t a_nHi);

    // The frames [a_nFirst, a_nFirst + a_nCount) of a channel where the
    // window holds them all, else null.
    const Ipp64fc* Frames(int a_nChannel, std::int64_t a_nFirst, std::size_t a_nCount) const;
    // Copies them, zeros outside the window, into every a_nStride-th value
    // from a_pOut.
    void Copy(int a_nChannel, std::int64_t a_nFirst, std::size_t a_nCount, Ipp64fc* a_pOut,
              std::size_t a_nStride) const;

private:
    void Drop(std::int64_t a_nLo);
    // Room for a_nMore frames after the window in every channel's storage.
    void MakeRoom(std::size_t a_nMore);

    CFrameSource& m_Source;
    std::vector<nalvor_rec::CScratchBuffer<Ipp64fc>> m_Store;
    std::size_t m_nStart = 0;  // where Base() is in every channel's storage
    std::size_t m_nLength = 0; // frames held
    std::int64_t m_nBase = 0;
    std::size_t m_nChunk;
    bool m_bEnded = false;
};

// Sets a_nCount values, every a_nStride-th from a_pOut, to zero.
void ZeroStrided(Ipp64fc* a_pOut, std::size_t a_nCount, std::size_t a_nStride);

} // namespace nalvor_cli

#endif
