// The reading side of nalvor live: tunes the receiver, drops what the device
// reports as settling, cuts the stream into blocks (never across a retune or
// a gap) and queues them for the estimator, with the events between them.
// It never waits on the estimator: a block that finds the queue full is
// skipped and counted, and the count goes out as an event before the next
// block queued. Gaps are found from the stream's overflow code and from
// jumps of its hardware timestamps.
#ifndef NALVOR_TOOLS_LIVE_READER_H
#define NALVOR_TOOLS_LIVE_READER_H

#include "device_stream.h"
#include "live_aligned.h"
#include "live_queue.h"

#include <atomic>
#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

namespace nalvor_cli {

struct CLivePlan {
    std::vector<double> m_Frequencies;
    double m_fRate = 0;
    std::optional<double> m_fDwell; // seconds on each frequency; absent: the first only
    std::uint64_t m_nBlock = 0, m_nHop = 0;
    std::optional<std::uint64_t> m_nSamples; // --duration, in samples of each channel
    std::optional<std::uint64_t> m_nBlocks;  // --blocks
    std::uint64_t m_nSettle = 0;             // samples dropped after each retune besides the device's own
    std::size_t m_nChannels = 0;
    bool m_bWait = false; // wait for the estimator instead of skipping blocks
};

class CLiveReader {
public:
    CLiveReader(nalvor_live::CReceiver& a_Receiver, const CLivePlan& a_Plan, CLiveQueue& a_Queue,
                const std::atomic<bool>& a_bStop);
    // Every sample kept (settling and gaps left out) also goes to a_pRaw
    // and, corrected, through a_pAligner; either may be null.
    void WriteTo(CStreamOutput* a_pRaw, CAligner* a_pAligner) {
        m_pRaw = a_pRaw;
        m_pAligner = a_pAligner;
    }
    // Reads until the plan's end or a_bStop; queues the end item last, with
    // the error that ended it, if any. Never throws.
    void Run();

private:
    void Loop();
    void Tune(std::size_t a_nDwell);
    void NextDwell();
    // Reads one chunk; returns the frames got (0 for a timeout or an overflow).
    std::size_t ReadChunk(std::size_t a_nMax);
    void Gap(std::optional<std::uint64_t> a_nLost, const char* a_Source);
    void Append(std::size_t a_n);
    void Emit();
    void Event(nlohmann::json a_Event) { m_Queue.Push(CLiveItem{nullptr, std::move(a_Event), false, nullptr}); }
    void Keep(std::size_t a_nFrom, std::size_t a_n);
    bool Done() const;

    nalvor_live::CReceiver& m_Receiver;
    CLivePlan m_Plan;
    CLiveQueue& m_Queue;
    const std::atomic<bool>& m_bStop;
    std::vector<std::vector<std::complex<float>>> m_Chunk;
    std::vector<std::complex<float>*> m_ChunkAt;
    std::vector<std::vector<Ipp64fc>> m_Conv; // the chunk read, as the library's samples
    std::vector<std::vector<Ipp64fc>> m_Asm;  // the block being filled
    std::vector<Ipp64fc> m_Interleaved;
    CStreamOutput* m_pRaw = nullptr;
    CAligner* m_pAligner = nullptr;
    std::uint64_t m_nAsmStart = 0, m_nSkip = 0;
    std::uint64_t m_nPos = 0;                // stream sample of the next frame read
    std::optional<long long> m_nFirstTimeNs; // of sample 0
    bool m_bOverflowSeen = false, m_bSettling = false;
    long m_nIdle = 0; // reads in a row that timed out
    std::size_t m_nDwell = 0;
    std::uint64_t m_nDwellStart = 0;
    std::uint64_t m_nLaid = 0, m_nSkipped = 0, m_nSkippedTotal = 0, m_nLost = 0, m_nOverflows = 0;
};

} // namespace nalvor_cli

#endif
