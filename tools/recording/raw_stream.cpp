#include "raw_stream.h"

#include "recording_error.h"
#include "sample_codec.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace nalvor_rec {

CRawStream::CRawStream(int a_nFd, const std::string& a_Name, const CDatatype& a_Type, int a_nChannels)
    : m_nFd(a_nFd), m_Name(a_Name), m_Type(a_Type), m_nChannels(a_nChannels) {}

std::size_t CRawStream::Fill(unsigned char* a_pOut, std::size_t a_nBytes) {
    std::size_t got = 0;
    while (got < a_nBytes) {
        const ssize_t n = ::read(m_nFd, a_pOut + got, a_nBytes - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw CRecordingError("cannot read '" + m_Name + "': " + std::strerror(errno), NALVOR_ERROR_IO);
        if (n == 0) {
            m_bEnded = true;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::size_t CRawStream::Read(std::size_t a_nFrames, Ipp64fc* const* a_ppOut) {
    if (m_bEnded || a_nFrames == 0)
        return 0;
    const std::size_t bps = m_Type.SampleBytes();
    const std::size_t frame = bps * static_cast<std::size_t>(m_nChannels);
    unsigned char* raw = m_Raw.Get(a_nFrames * frame);
    const std::size_t got = Fill(raw, a_nFrames * frame);
    if (got % frame != 0)
        throw CRecordingError("'" + m_Name + "' ends inside a sample: " + std::to_string(m_nFrames * frame + got) +
                              " bytes is not a whole number of " +
                              (m_nChannels == 1 ? std::string() : "frames of " + std::to_string(m_nChannels) + " ") +
                              m_Type.ShortName() + " samples (" + std::to_string(frame) + " bytes each)");
    const std::size_t frames = got / frame;
    for (int c = 0; c < m_nChannels; ++c)
        DecodeStrided(raw + bps * static_cast<std::size_t>(c), frames, frame, m_Type, a_ppOut[c]);
    m_nFrames += frames;
    return frames;
}

} // namespace nalvor_rec
