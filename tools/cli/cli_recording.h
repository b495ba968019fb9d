// The tool's use of the recording library: recordings opened, their windows
// checked against the library's limits before any sample is read, loaded
// with the checks every command needs (no gap, no NaN or Inf), and outputs
// written in the input's datatype.
#ifndef NALVOR_TOOLS_RECORDING_H
#define NALVOR_TOOLS_RECORDING_H

#include "nalvor_recording.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nalvor_cli {

// What the user asked for: how to read raw files, and which samples.
struct CReadRequest {
    std::string m_Format;                // --format; empty: from SigMF or the extension
    std::optional<double> m_fSampleRate; // --rate
    bool m_bAllowGaps = false;           // --allow-gaps
    std::optional<int> m_nChannels;      // --channels: interleaved channels of raw files
    std::size_t m_nOffset = 0;           // first sample
    std::optional<std::size_t> m_nCount; // samples from m_nOffset; none: to the end
    bool m_bVerify = true;               // false: --no-verify (a SigMF dataset's core:sha512 not checked)
};

struct CRecording {
    std::string m_Name;             // as the user gave it, for messages
    std::vector<Ipp64fc> m_Samples; // the requested window
    std::optional<double> m_fSampleRate;
    nalvor_rec::COutputPlan m_Plan; // how an output derived from it is written
};

using CReader = std::unique_ptr<nalvor_rec::CRecordingReader>;
using nalvor_rec::CChannelSet;
using nalvor_rec::CFrameSource;
using nalvor_rec::IsStdin;

// What the recording library is told of a_Request, and the tool's names of
// its options for the library's messages.
nalvor_rec::CReadOptions ReadOptionsOf(const CReadRequest& a_Request);

// Opens a recording and warns (stderr) about gaps in its core:global_index.
CReader OpenRecording(const std::string& a_Path, const CReadRequest& a_Request);

// The frames of a recording, or of standard input for "-"; files opened as
// OpenRecording opens them.
CFrameSource OpenFrames(const std::string& a_Path, const CReadRequest& a_Request);

// The channels of one or several recordings, opened as OpenRecording opens
// them; and their check against their core:sha512, as VerifyRecording does.
CChannelSet OpenChannelSet(const std::vector<std::string>& a_Paths, const CReadRequest& a_Request);
void VerifyChannelSet(const CChannelSet& a_Set);

// A library call's longest input, to refuse longer ones before reading.
struct CLimit {
    std::uint64_t m_nSamples;
    const char* m_Name; // "EstTimePhaseGain (NALVOR_MAX_ESTIMATE_LENGTH)"
};

// No limit: for whole files whose parts are checked instead.
extern const CLimit kNoLimit;

// The sample rate of a pair: whichever recording knows it; both must agree.
std::optional<double> PairRate(const std::string& a_NameA, std::optional<double> a_fRateA, const std::string& a_NameB,
                               std::optional<double> a_fRateB);
std::optional<double> PairRate(const CRecording& a_A, const CRecording& a_B);

// The window of a_Request (or the whole recording when a_bWholeFile): its
// first sample and count, after checking that it lies inside and spans no
// gap unless allowed; refuses recordings of several channels.
struct CWindowSpan {
    std::uint64_t m_nOffset, m_nCount;
};
CWindowSpan CheckWindow(const nalvor_rec::CRecordingReader& a_Reader, const CReadRequest& a_Request, bool a_bWholeFile);

// The samples of a_Request's window (or the whole recording when
// a_bWholeFile), after checking that the window lies inside, is at most
// a_Limit long and spans no gap unless allowed; refuses NaN and Inf and
// recordings of several channels.
CRecording LoadWindow(const nalvor_rec::CRecordingReader& a_Reader, const CReadRequest& a_Request,
                      const CLimit& a_Limit, bool a_bWholeFile);

// Completes a_Reader's check against its core:sha512 (CRecordingReader::
// Verify), saying on stderr first when that reads much more than the window
// read: a run on a short window of a long recording would otherwise wait
// without a word.
void VerifyRecording(const nalvor_rec::CRecordingReader& a_Reader);

// Throws when a_nCount > a_Limit, naming what and the limit.
void RequireWithin(std::uint64_t a_nCount, const CLimit& a_Limit, const std::string& a_What);

// Throws when the samples [a_nFirst, a_nFirst + a_nCount) are all zero: no
// estimate exists for them.
void RequireSignal(const CRecording& a_Rec, std::size_t a_nFirst, std::size_t a_nCount, const std::string& a_What);

// Throws when a_Path is a file of one of a_Inputs.
void RequireNotInput(const std::string& a_Path, const std::vector<const CRecording*>& a_Inputs);

std::size_t WriteOutput(const std::string& a_Path, const CRecording& a_Source, const std::vector<Ipp64fc>& a_Samples,
                        const std::string& a_Comment, const nlohmann::json& a_Applied);

} // namespace nalvor_cli

#endif
