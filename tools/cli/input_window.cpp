#include "input_window.h"

#include <algorithm>
#include <cstring>

namespace nalvor_cli {

void ZeroStrided(Ipp64fc* a_pOut, std::size_t a_nCount, std::size_t a_nStride) {
    for (std::size_t i = 0; i < a_nCount; ++i)
        a_pOut[i * a_nStride] = Ipp64fc{0.0, 0.0};
}

CInputWindow::CInputWindow(CFrameSource& a_Source, std::size_t a_nChunk)
    : m_Source(a_Source), m_Store(static_cast<std::size_t>(a_Source.Channels())), m_nChunk(a_nChunk) {}

void CInputWindow::Fill(std::int64_t a_nLo, std::int64_t a_nHi) {
    Drop(a_nLo);
    std::vector<Ipp64fc*> at(m_Store.size());
    while (End() < a_nHi && !m_bEnded) {
        const auto want =
            static_cast<std::size_t>(std::min<std::int64_t>(a_nHi - End(), static_cast<std::int64_t>(m_nChunk)));
        MakeRoom(want);
        for (std::size_t c = 0; c < m_Store.size(); ++c)
            at[c] = m_Store[c].Data() + m_nStart + m_nLength;
        const std::size_t got = m_Source.Read(want, at.data());
        m_nLength += got;
        m_bEnded = got < want;
        Drop(a_nLo);
    }
}

void CInputWindow::Drop(std::int64_t a_nLo) {
    if (a_nLo <= m_nBase)
        return;
    const auto n =
        static_cast<std::size_t>(std::min<std::int64_t>(a_nLo - m_nBase, static_cast<std::int64_t>(m_nLength)));
    m_nStart += n;
    m_nLength -= n;
    m_nBase += static_cast<std::int64_t>(n);
}

void CInputWindow::MakeRoom(std::size_t a_nMore) {
    // Every channel's storage has the same capacity.
    const std::size_t need = m_nLength + a_nMore;
    if (m_nStart + need <= m_Store[0].Capacity())
        return;
    for (nalvor_rec::CScratchBuffer<Ipp64fc>& s : m_Store) {
        // What is kept is the few frames that blocks share: moving them to
        // the front is cheap beside reading the next chunk.
        if (m_nStart > 0 && m_nLength > 0)
            std::memmove(s.Data(), s.Data() + m_nStart, m_nLength * sizeof(Ipp64fc));
        s.Get(need, m_nLength);
    }
    m_nStart = 0;
}

const Ipp64fc* CInputWindow::Frames(int a_nChannel, std::int64_t a_nFirst, std::size_t a_nCount) const {
    if (a_nFirst < m_nBase || a_nFirst + static_cast<std::int64_t>(a_nCount) > End())
        return nullptr;
    return m_Store[static_cast<std::size_t>(a_nChannel)].Data() + m_nStart +
           static_cast<std::size_t>(a_nFirst - m_nBase);
}

void CInputWindow::Copy(int a_nChannel, std::int64_t a_nFirst, std::size_t a_nCount, Ipp64fc* a_pOut,
                        std::size_t a_nStride) const {
    const std::int64_t last = a_nFirst + static_cast<std::int64_t>(a_nCount);
    const std::int64_t from = std::clamp(m_nBase, a_nFirst, last), to = std::clamp(End(), from, last);
    const auto before = static_cast<std::size_t>(from - a_nFirst), inside = static_cast<std::size_t>(to - from);
    ZeroStrided(a_pOut, before, a_nStride);
    Ipp64fc* out = a_pOut + before * a_nStride;
    if (inside > 0) {
        const Ipp64fc* in =
            m_Store[static_cast<std::size_t>(a_nChannel)].Data() + m_nStart + static_cast<std::size_t>(from - m_nBase);
        if (a_nStride == 1)
            std::memcpy(out, in, inside * sizeof(Ipp64fc));
        else
            for (std::size_t i = 0; i < inside; ++i)
                out[i * a_nStride] = in[i];
    }
    ZeroStrided(out + inside * a_nStride, a_nCount - before - inside, a_nStride);
}

} // namespace nalvor_cli
