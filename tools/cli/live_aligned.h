// The samples of a live stream written out as they are read: raw (--raw),
// or corrected with the calibration in force (--aligned), every channel
// compensated as compensate --calibration does with an array calibration
// (the reference copied, the others by the library's shifter with the
// calibration's delay, phase and gain removed), each dwell, and each stretch
// of it between gaps, on its own: zeros stand beyond its ends, as
// compensate pads a recording.
//
// The estimator posts the calibration in force for a dwell once it has
// checked the dwell's first block against the setting's history; the
// dwell's samples wait for it (up to a bound, beyond which the last
// calibration of the frequency, or none, is used, saying so). Where the
// calibration changes the output is tagged: a SigMF annotation, and an
// "aligned" line among the events.
#ifndef NALVOR_TOOLS_LIVE_ALIGNED_H
#define NALVOR_TOOLS_LIVE_ALIGNED_H

#include "nalvor_recording.hpp"

#include "nalvor.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nalvor_cli {

struct CCorrection {
    std::optional<std::int64_t> m_nCalibrationId; // in the history, when kept there
    std::string m_Source;                         // "history", "phase_state", "first_block", "none"
    std::vector<double> m_Time, m_Phase, m_Gain;  // per channel, the reference 0, 0, 1
    int m_nReference = 0;
};

// Calibrations in force, posted by the estimator per dwell, read by the reader.
class CCorrectionBoard {
public:
    void Post(std::size_t a_nDwell, double a_fFrequency, std::shared_ptr<const CCorrection> a_pCorr);
    // The frequency's fallback only, leaving the dwells' own alone.
    void PostFallback(double a_fFrequency, std::shared_ptr<const CCorrection> a_pCorr);
    std::shared_ptr<const CCorrection> ForDwell(std::size_t a_nDwell) const;
    std::shared_ptr<const CCorrection> ForFrequency(double a_fFrequency) const;

private:
    mutable std::mutex m_Mutex;
    std::map<std::size_t, std::shared_ptr<const CCorrection>> m_ByDwell;
    std::map<double, std::shared_ptr<const CCorrection>> m_ByFrequency;
};

// One output: a recording (raw or SigMF, by its name) through the recording
// library, or raw samples to a FIFO or standard output ("-") written as they come.
class CStreamOutput {
public:
    CStreamOutput(const std::string& a_Path, int a_nChannels, double a_fRate, const std::string& a_Description);
    ~CStreamOutput();
    void BeginCapture(double a_fFrequency);
    void Tag(const nlohmann::json& a_Tag, const std::string& a_Comment);
    void Append(const Ipp64fc* a_pFrames, std::size_t a_nFrames);
    std::uint64_t Frames() const { return m_nFrames; }
    void Commit();

private:
    std::unique_ptr<nalvor_rec::CRecordingWriter> m_pWriter;
    FILE* m_pFile = nullptr;
    bool m_bOwnFile = false;
    int m_nChannels;
    std::vector<float> m_Raw;
    std::uint64_t m_nFrames = 0;
};

// The aligned stream of one dwell after another. A dwell's samples wait
// for its calibration, even past its end (behind it, the next dwells' wait
// too, the output keeping their order), until the waiting samples reach a
// bound; the run's end (Finish) writes what still waits.
class CAligner {
public:
    using CEmit = std::function<void(nlohmann::json)>;
    CAligner(CStreamOutput& a_Out, const CCorrectionBoard& a_Board, int a_nChannels, std::uint64_t a_nWaitLimit,
             CEmit a_Emit);
    void EmitWith(CEmit a_Emit) { m_Emit = std::move(a_Emit); }
    void Begin(std::size_t a_nDwell, double a_fFrequency);
    void Push(const std::vector<std::vector<Ipp64fc>>& a_Channels, std::size_t a_nFrom, std::size_t a_nCount);
    // Writes what waited, once the estimator posted the dwell's calibration.
    void Poll() { Process(false); }
    // A new dwell on the same stream: its calibration takes over once posted.
    void Continue(std::size_t a_nDwell);
    // Samples were lost before the next ones: what lies on either side of
    // the gap is aligned apart, with zeros beyond the gap.
    void Gap();
    // Ends the dwell: its last samples, with zeros beyond, once calibrated.
    void End();
    // After the estimator is done: writes every dwell still waiting, with
    // its calibration or, without one, the frequency's last or none.
    void Finish();

private:
    struct CDwellStream {
        std::size_t m_nDwell = 0;
        double m_fFrequency = 0;
        bool m_bEnded = false, m_bStarted = false;
        std::shared_ptr<const CCorrection> m_pActive;
        std::vector<std::vector<Ipp64fc>> m_In; // inputs from m_nInBase
        std::int64_t m_nInBase = 0, m_nInEnd = 0, m_nOut = 0;
        std::vector<std::int64_t> m_Bounds; // inputs where a stretch after a gap starts
    };
    void Process(bool a_bFinal);
    // Writes what a_S can; true when it is done (ended and written).
    bool Write(CDwellStream& a_S, bool a_bForce);
    bool Choose(CDwellStream& a_S, bool a_bForce);
    // a_nLo, a_nHi: the stretch of inputs between gaps the outputs belong to.
    void Compute(CDwellStream& a_S, std::int64_t a_nFirst, std::int64_t a_nEnd, std::int64_t a_nLo, std::int64_t a_nHi);
    std::uint64_t Waiting() const;

    CStreamOutput& m_Out;
    const CCorrectionBoard& m_Board;
    int m_nChannels;
    std::uint64_t m_nWaitLimit;
    CEmit m_Emit;
    std::deque<CDwellStream> m_Streams; // the oldest first; the last one open unless ended
    std::shared_ptr<const CCorrection> m_pLastTag;
    std::vector<Ipp64fc> m_Frames, m_Window, m_Shifted;
};

} // namespace nalvor_cli

#endif
