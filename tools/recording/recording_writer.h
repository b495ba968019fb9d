// A recording written as it is produced, block by block, so that an output of
// any length needs the memory of one block: the samples go to the temporary
// data file at once, the metadata (which counts them and holds their
// core:sha512, hashed as they are written) is written at the end, and
// everything is committed as output_commit.h describes. A raw output may be
// a stream (output_target.h), written as the samples come; a SigMF input
// written to a stream gives its raw samples; a SigMF pair is two files. An output never
// committed leaves nothing at its destination.
#ifndef NALVOR_RECORDING_RECORDING_WRITER_H
#define NALVOR_RECORDING_RECORDING_WRITER_H

#include "output_commit.h"
#include "recording.h"
#include "scratch_buffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace nalvor_rec {

class CRecordingWriter {
public:
    // Checks a_Path as CheckOutputPath does and creates the data file.
    CRecordingWriter(const std::string& a_Path, const COutputPlan& a_Plan);
    CRecordingWriter(const CRecordingWriter&) = delete;
    CRecordingWriter& operator=(const CRecordingWriter&) = delete;

    // Appends a_nFrames frames of a_Plan's channels, interleaved (frame-major).
    void Append(const Ipp64fc* a_pFrames, std::size_t a_nFrames);
    // Writes the metadata (SigMF) and commits every file. Returns the number
    // of clipped components over all the samples.
    std::size_t Commit(const std::string& a_Comment, const nlohmann::json& a_Applied);
    std::uint64_t Frames() const { return m_nFrames; }
    const COutputPlan& Plan() const { return m_Plan; }

private:
    COutputPlan m_Plan;
    std::string m_Base; // SigMF: the pair's name without suffix
    std::unique_ptr<COutputFile> m_pData;
    std::uint64_t m_nFrames = 0;
    std::size_t m_nClipped = 0;
    CScratchBuffer<unsigned char> m_Bytes; // one block's encoded samples
};

} // namespace nalvor_rec

#endif
