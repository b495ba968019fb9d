// Recordings on disk, read into the library's complex doubles and written
// back in their own datatype: SigMF pairs (NAME.sigmf-meta + NAME.sigmf-data,
// or a dataset named by core:dataset), SigMF archives (NAME.sigmf, or
// NAME.sigmf:REC for one of several recordings) and raw interleaved files
// (datatype from --format or the extension: .cf32, .ci16_be, .cu8, .cfile...).
#ifndef NALVOR_RECORDING_RECORDING_H
#define NALVOR_RECORDING_RECORDING_H

#include "data_check.h"
#include "datatype.h"
#include "input_file.h"
#include "sigmf_archive.h"
#include "sigmf_meta.h"

#include "nalvor.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nalvor_rec {

// How messages name the options of CReadOptions: in the library's own words,
// unless the caller gives the names its users know (the tool: "--format").
struct COptionNames {
    std::string m_Format = "the format option";
    std::string m_Rate = "the rate option";
    std::string m_Channels = "the channels option";
    std::string m_NoVerify; // the option that reads past a failed core:sha512 check; none by default
    std::string m_AllowGaps = "the option that reads across gaps";
};

struct CReadOptions {
    std::string m_Format;                // empty: from the metadata or the extension
    std::optional<double> m_fSampleRate; // for raw files (or SigMF without one)
    std::optional<int> m_nChannels;      // interleaved channels of raw files; SigMF must agree
    bool m_bVerify = true;               // check a SigMF dataset against its core:sha512 (data_check.h)
    COptionNames m_Names;
};

// An opened recording: its metadata is read and checked, its samples are read
// on request, so that lengths can be checked before any sample is loaded.
class CRecordingReader {
public:
    // Throws CRecordingError naming the file and the problem.
    CRecordingReader(const std::string& a_Path, const CReadOptions& a_Options);
    ~CRecordingReader();
    CRecordingReader(const CRecordingReader&) = delete;
    CRecordingReader& operator=(const CRecordingReader&) = delete;

    const std::string& Name() const { return m_Name; }
    // Samples of each channel.
    std::uint64_t Samples() const { return m_nSamples; }
    int Channels() const { return m_nChannels; }
    const CDatatype& Type() const { return m_Type; }
    std::optional<double> SampleRate() const { return m_fSampleRate; }
    const CSigmfMeta* Meta() const { return m_Meta ? &*m_Meta : nullptr; }
    const std::vector<CGap>& Gaps() const;
    // Every file the recording is read from (metadata, data, archive).
    const std::vector<CFileId>& Files() const { return m_Files; }

    // Reads a_nCount samples from a_nOffset into a_pOut; throws for a window
    // outside the recording and for a recording of several channels.
    void Read(std::uint64_t a_nOffset, std::uint64_t a_nCount, Ipp64fc* a_pOut) const;
    // The same for one channel of any recording. Only the window's bytes are
    // read, a few MiB at a time, so the memory needed is the output's. Safe
    // to call from several threads at once.
    void ReadChannel(int a_nChannel, std::uint64_t a_nOffset, std::uint64_t a_nCount, Ipp64fc* a_pOut) const;
    // The same for every channel at once (a_ppOut[c] receives channel c; a
    // null a_ppOut[c] leaves channel c out), reading each frame's bytes once.
    void ReadFrames(std::uint64_t a_nOffset, std::uint64_t a_nCount, Ipp64fc* const* a_ppOut) const;
    // The gaps (lost samples) between the window's first and last sample.
    std::vector<CGap> GapsInside(std::uint64_t a_nOffset, std::uint64_t a_nCount) const;
    // Completes the check of the dataset against its core:sha512, reading
    // what the reads so far did not hash; throws CRecordingError, naming
    // both files, when it differs. Reads of the whole recording in order
    // check it on their own, at their last read. Nothing for a recording
    // without a hash, or opened without verifying.
    void Verify() const;
    // The bytes Verify would still read: those not hashed yet.
    std::uint64_t UncheckedBytes() const { return m_pCheck ? m_pCheck->Size() - m_pCheck->Next() : 0; }

private:
    void OpenSigmf(const std::string& a_Base, const CReadOptions& a_Options);
    void OpenArchive(const std::string& a_Archive, const std::string& a_Wanted, const CReadOptions& a_Options);
    void OpenRaw(const std::string& a_Path, const CReadOptions& a_Options);
    void TakeRate(const CReadOptions& a_Options);
    void TakeChannels(const CReadOptions& a_Options);
    void PrepareCheck(std::uint64_t a_nBytes, const std::string& a_DataName, const std::string& a_MetaName,
                      const CReadOptions& a_Options);
    void ReadBytes(std::uint64_t a_nPos, std::size_t a_nBytes, unsigned char* a_pOut) const;
    void RequireWindow(std::uint64_t a_nOffset, std::uint64_t a_nCount) const;
    // Decodes the channels in [a_nFirst, a_nLast) of the window.
    void ReadStrided(int a_nFirst, int a_nLast, std::uint64_t a_nOffset, std::uint64_t a_nCount,
                     Ipp64fc* const* a_ppOut) const;

    std::string m_Name;
    CDatatype m_Type;
    std::optional<double> m_fSampleRate;
    std::optional<CSigmfMeta> m_Meta;
    std::vector<CSegment> m_Segments;
    std::uint64_t m_nSamples = 0;
    int m_nChannels = 1;
    std::vector<CFileId> m_Files;
    std::unique_ptr<CInputFile> m_pData; // or, for an archive:
    CArchiveSource m_Archive;
    std::string m_ArchiveMember;
    std::unique_ptr<CDataCheck> m_pCheck;
};

// What an output is written as: the datatype and, for SigMF, the metadata it
// derives from; and the input files it must not replace.
struct COutputPlan {
    CDatatype m_Type;
    int m_nChannels = 1; // interleaved in each frame
    std::optional<CSigmfMeta> m_Meta;
    std::vector<CFileId> m_Inputs;
};

COutputPlan OutputPlanOf(const CRecordingReader& a_Source);

// Throws CRecordingError, before anything is written, when a_Path would
// replace an input (the same file through any path) or names a datatype by
// its extension other than the samples' (outputs keep the input's datatype).
void CheckOutputPath(const std::string& a_Path, const COutputPlan& a_Plan);

// Writes samples as a_Plan says: a SigMF output gives a pair (a_Path with or
// without its .sigmf-meta/.sigmf-data suffix) whose metadata is a_Plan's plus
// an annotation recording a_Applied; a raw one a single file. Committed as
// output_commit.h describes. a_nCount counts the values of every channel
// (frames times a_Plan.m_nChannels). Returns the number of clipped components.
std::size_t WriteRecording(const std::string& a_Path, const COutputPlan& a_Plan, const Ipp64fc* a_pSamples,
                           std::size_t a_nCount, const std::string& a_Comment, const nlohmann::json& a_Applied);

} // namespace nalvor_rec

#endif
