// The frames of one recording read in order, block by block: from a file
// (any position, length known beforehand) or from standard input ("-": raw
// samples of the given datatype and channel count, read sequentially, never
// seeking, length known at its end). Samples that are NaN or infinite are
// refused.
#ifndef NALVOR_RECORDING_FRAME_SOURCE_H
#define NALVOR_RECORDING_FRAME_SOURCE_H

#include "datatype.h"
#include "raw_stream.h"
#include "recording.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nalvor_rec {

// The name that makes an input standard input.
inline bool IsStdin(const std::string& a_Path) { return a_Path == "-"; }

// Opens a recording for a set or a source: the caller's (which may check
// more, or say more about the file), by default CRecordingReader's.
using COpenRecording = std::function<std::unique_ptr<CRecordingReader>(const std::string& a_Path)>;

class CFrameSource {
public:
    // Opens a_Path with a_Open (by default with a_Options), or standard input
    // for "-", read as a_Options says; a file must span no gap unless
    // a_bAllowGaps. Throws CRecordingError, naming options as a_Options does.
    CFrameSource(const std::string& a_Path, const CReadOptions& a_Options, bool a_bAllowGaps,
                 const COpenRecording& a_Open = {});

    const std::string& Name() const { return m_Name; }
    int Channels() const { return m_nChannels; }
    std::optional<std::uint64_t> Total() const { return m_nTotal; }
    std::optional<double> SampleRate() const { return m_fSampleRate; }
    // How an output of these frames is written: the file's plan, or raw for
    // a stream (SigMF when a_Out names a pair, with the datatype, rate and
    // channel count known).
    COutputPlan PlanFor(const std::string& a_Out) const;
    // The file's reader, or null for a stream.
    const CRecordingReader* Reader() const { return m_pReader.get(); }

    // Reads up to a_nFrames next frames, channel c into a_ppOut[c]; returns
    // how many: fewer only at the end.
    std::size_t Read(std::size_t a_nFrames, Ipp64fc* const* a_ppOut);
    std::uint64_t Position() const { return m_nPosition; }
    // Lets Read pass NaN and infinite samples on instead of failing, for a
    // caller that reports them per block.
    void PassNonFinite() { m_bRequireFinite = false; }

private:
    void OpenStdin(const CReadOptions& a_Options);
    void RequireFinite(Ipp64fc* const* a_ppOut, std::size_t a_nFrames) const;

    std::string m_Name;
    int m_nChannels = 1;
    std::optional<std::uint64_t> m_nTotal;
    std::optional<double> m_fSampleRate;
    std::unique_ptr<CRecordingReader> m_pReader;
    std::unique_ptr<CRawStream> m_pStream;
    CDatatype m_Type;
    std::uint64_t m_nPosition = 0;
    bool m_bRequireFinite = true;
};

} // namespace nalvor_rec

#endif
