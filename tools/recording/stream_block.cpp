#include "stream_block.h"

#include <algorithm>

namespace nalvor_rec {

CStreamBlock::CStreamBlock(CFrameSource& a_Source)
    : m_Source(a_Source), m_Buf(static_cast<std::size_t>(a_Source.Channels())) {}

// A hop beyond the block: read and let go.
void CStreamBlock::SkipTo(std::uint64_t a_nStart) {
    while (m_nBase < a_nStart && !m_bEnded) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(a_nStart - m_nBase, 1u << 16));
        std::vector<std::vector<Ipp64fc>> scratch(m_Buf.size(), std::vector<Ipp64fc>(n));
        std::vector<Ipp64fc*> at;
        for (std::vector<Ipp64fc>& v : scratch)
            at.push_back(v.data());
        const std::size_t got = m_Source.Read(n, at.data());
        m_nBase += got;
        m_bEnded = got < n;
    }
}

std::uint64_t CStreamBlock::Take(std::uint64_t a_nStart, std::uint64_t a_nCount) {
    const std::uint64_t drop = std::min<std::uint64_t>(a_nStart - m_nBase, m_Buf[0].size());
    for (std::vector<Ipp64fc>& b : m_Buf)
        b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(drop));
    m_nBase += drop;
    SkipTo(a_nStart);
    const std::uint64_t have = m_Buf[0].size();
    if (have < a_nCount && !m_bEnded) {
        const auto want = static_cast<std::size_t>(a_nCount - have);
        std::vector<Ipp64fc*> at;
        for (std::vector<Ipp64fc>& b : m_Buf) {
            b.resize(static_cast<std::size_t>(a_nCount));
            at.push_back(b.data() + have);
        }
        const std::size_t got = m_Source.Read(want, at.data());
        for (std::vector<Ipp64fc>& b : m_Buf)
            b.resize(static_cast<std::size_t>(have) + got);
        m_bEnded = got < want;
    }
    return std::min<std::uint64_t>(m_Buf[0].size(), a_nCount);
}

} // namespace nalvor_rec
