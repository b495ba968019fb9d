#include "live_reader.h"

#include <cmath>

namespace nalvor_cli {
namespace {

using nlohmann::json;
constexpr long kTimeoutUs = 200000;
// A stream silent this long, or an LO unsettled this long, is a fault.
constexpr long kMostIdleUs = 10000000;
constexpr double kMostSettlingSeconds = 10.0;

} // namespace

CLiveReader::CLiveReader(nalvor_live::CReceiver& a_Receiver, const CLivePlan& a_Plan, CLiveQueue& a_Queue,
                         const std::atomic<bool>& a_bStop)
    : m_Receiver(a_Receiver), m_Plan(a_Plan), m_Queue(a_Queue), m_bStop(a_bStop), m_Asm(a_Plan.m_nChannels) {}

void CLiveReader::Run() {
    std::exception_ptr error;
    try {
        Loop();
    } catch (...) {
        error = std::current_exception();
    }
    try {
        m_Receiver.Stop();
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    json end = {{"event", "end"},
                {"samples", m_nPos},
                {"blocks", m_nLaid},
                {"skipped", m_nSkippedTotal},
                {"overflows", m_nOverflows},
                {"lost_samples", m_nLost}};
    if (m_nSkipped > 0)
        Event({{"event", "skipped"}, {"blocks", m_nSkipped}, {"at_sample", m_nPos}});
    m_Queue.Push(CLiveItem{nullptr, std::move(end), true, error});
}

bool CLiveReader::Done() const {
    return m_bStop.load() || (m_Plan.m_nSamples && m_nPos >= *m_Plan.m_nSamples) ||
           (m_Plan.m_nBlocks && m_nLaid >= *m_Plan.m_nBlocks);
}

void CLiveReader::Loop() {
    const std::size_t mtu = std::max<std::size_t>(m_Receiver.Mtu(), 1024);
    m_Chunk.assign(m_Plan.m_nChannels, std::vector<std::complex<float>>(mtu));
    for (std::vector<std::complex<float>>& c : m_Chunk)
        m_ChunkAt.push_back(c.data());
    m_Receiver.Tune(m_Plan.m_Frequencies.front());
    m_Receiver.Start();
    Tune(0);
    const auto dwell = m_Plan.m_fDwell ? static_cast<std::uint64_t>(std::llround(*m_Plan.m_fDwell * m_Plan.m_fRate))
                                       : std::uint64_t{0};
    while (!Done()) {
        // No read reaches past the end of the run or of the dwell.
        std::uint64_t most = m_Chunk.front().size();
        if (m_Plan.m_nSamples)
            most = std::min(most, *m_Plan.m_nSamples - m_nPos);
        if (dwell > 0)
            most = std::min(most, m_nDwellStart + dwell - std::min(m_nPos, m_nDwellStart + dwell - 1));
        const std::size_t n = ReadChunk(static_cast<std::size_t>(most));
        if (n > 0)
            Append(n);
        else if (m_pAligner)
            m_pAligner->Poll();
        if (dwell > 0 && m_nPos - m_nDwellStart >= dwell && !Done()) {
            if (m_Plan.m_Frequencies.size() > 1) {
                m_Receiver.Tune(m_Plan.m_Frequencies[(m_nDwell + 1) % m_Plan.m_Frequencies.size()]);
                Tune(m_nDwell + 1);
            } else {
                NextDwell();
            }
        }
    }
    if (m_pAligner)
        m_pAligner->End();
}

// After the device was tuned: the block in progress is dropped (no block
// straddles a retune), then the samples the device reports as settling and
// the plan's own settling time.
void CLiveReader::Tune(std::size_t a_nDwell) {
    for (std::vector<Ipp64fc>& a : m_Asm)
        a.clear();
    m_nSkip = 0;
    const std::uint64_t at = m_nPos;
    std::uint64_t dropped = 0;
    m_bSettling = true;
    while (!m_bStop.load() && (!m_Receiver.Locked() || dropped < m_Plan.m_nSettle)) {
        const std::uint64_t before = m_nPos;
        ReadChunk(m_Chunk.front().size());
        dropped += m_nPos - before;
        if (static_cast<double>(dropped) > kMostSettlingSeconds * m_Plan.m_fRate)
            throw nalvor_live::CDeviceError("the LO did not settle within " +
                                            std::to_string(static_cast<int>(kMostSettlingSeconds)) +
                                            " s after tuning (sensor lo_locked)");
    }
    m_bSettling = false;
    m_bOverflowSeen = false; // a gap inside the dropped samples costs no block
    m_nAsmStart = m_nPos;
    m_nDwell = a_nDwell;
    m_nDwellStart = m_nPos;
    const double f = m_Plan.m_Frequencies[a_nDwell % m_Plan.m_Frequencies.size()];
    if (m_pRaw)
        m_pRaw->BeginCapture(f);
    if (m_pAligner)
        m_pAligner->Begin(a_nDwell, f);
    Event({{"event", "retune"},
           {"frequency", f},
           {"dwell", a_nDwell},
           {"at_sample", at},
           {"at_seconds", static_cast<double>(at) / m_Plan.m_fRate},
           {"settling_dropped", dropped}});
}

std::size_t CLiveReader::ReadChunk(std::size_t a_nMax) {
    const nalvor_live::CReadResult r = m_Receiver.Read(m_ChunkAt.data(), a_nMax, kTimeoutUs);
    if (r.m_eKind == nalvor_live::CReadResult::EKind::kOverflow) {
        m_bOverflowSeen = true;
        return 0;
    }
    if (r.m_eKind != nalvor_live::CReadResult::EKind::kSamples || r.m_nCount == 0) {
        if (r.m_eKind == nalvor_live::CReadResult::EKind::kTimeout && ++m_nIdle * kTimeoutUs > kMostIdleUs)
            throw nalvor_live::CDeviceError("the device delivered no samples for " +
                                            std::to_string(kMostIdleUs / 1000000) + " s");
        return 0;
    }
    m_nIdle = 0;
    std::optional<std::uint64_t> lost;
    if (r.m_nTimeNs) {
        if (!m_nFirstTimeNs)
            m_nFirstTimeNs = *r.m_nTimeNs - static_cast<long long>(std::llround(m_nPos * 1e9 / m_Plan.m_fRate));
        const long long at = std::llround(static_cast<double>(*r.m_nTimeNs - *m_nFirstTimeNs) * m_Plan.m_fRate / 1e9);
        if (at > static_cast<long long>(m_nPos))
            lost = static_cast<std::uint64_t>(at) - m_nPos;
        else if (at < static_cast<long long>(m_nPos))
            lost = 0; // time went back: the device restarted its clock; still a gap
    }
    if (lost || m_bOverflowSeen) {
        Gap(r.m_nTimeNs ? std::optional<std::uint64_t>(lost.value_or(0)) : std::nullopt,
            m_bOverflowSeen ? "stream" : "timestamps");
        m_nPos += lost.value_or(0);
    }
    m_nPos += r.m_nCount;
    return r.m_nCount;
}

// One frequency with --dwell: a dwell ends, settling a calibration, and the
// next starts on the same stream without a retune (the block in progress
// is dropped: a block belongs to one dwell).
void CLiveReader::NextDwell() {
    for (std::vector<Ipp64fc>& a : m_Asm)
        a.clear();
    m_nSkip = 0;
    m_nAsmStart = m_nDwellStart = m_nPos;
    ++m_nDwell;
    Event({{"event", "dwell"},
           {"dwell", m_nDwell},
           {"frequency", m_Plan.m_Frequencies.front()},
           {"at_sample", m_nPos},
           {"at_seconds", static_cast<double>(m_nPos) / m_Plan.m_fRate}});
    if (m_pAligner)
        m_pAligner->Continue(m_nDwell);
}

// Samples were lost before the chunk just read: the block in progress goes.
void CLiveReader::Gap(std::optional<std::uint64_t> a_nLost, const char* a_Source) {
    ++m_nOverflows;
    m_nLost += a_nLost.value_or(0);
    Event({{"event", "overflow"},
           {"at_sample", m_nPos},
           {"lost_samples", a_nLost ? json(*a_nLost) : json()},
           {"source", a_Source}});
    for (std::vector<Ipp64fc>& a : m_Asm)
        a.clear();
    m_nSkip = 0;
    m_bOverflowSeen = false;
    m_nAsmStart = m_nPos + a_nLost.value_or(0);
    if (m_pAligner && !m_bSettling)
        m_pAligner->Gap();
}

void CLiveReader::Append(std::size_t a_n) {
    m_Conv.resize(m_Plan.m_nChannels);
    for (std::size_t c = 0; c < m_Plan.m_nChannels; ++c) {
        m_Conv[c].resize(a_n);
        const std::complex<float>* in = m_Chunk[c].data();
        for (std::size_t m = 0; m < a_n; ++m)
            m_Conv[c][m] = Ipp64fc{static_cast<double>(in[m].real()), static_cast<double>(in[m].imag())};
    }
    Keep(0, a_n);
    std::size_t from = 0;
    if (m_nSkip > 0) { // a hop beyond the block
        from = static_cast<std::size_t>(std::min<std::uint64_t>(m_nSkip, a_n));
        m_nSkip -= from;
        m_nAsmStart += from;
    }
    if (from < a_n) {
        for (std::size_t c = 0; c < m_Plan.m_nChannels; ++c)
            m_Asm[c].insert(m_Asm[c].end(), m_Conv[c].begin() + static_cast<std::ptrdiff_t>(from), m_Conv[c].end());
    }
    // Every block the samples read complete, the last read's too.
    while (m_Asm.front().size() >= m_Plan.m_nBlock && !(m_Plan.m_nBlocks && m_nLaid >= *m_Plan.m_nBlocks))
        Emit();
}

void CLiveReader::Keep(std::size_t a_nFrom, std::size_t a_n) {
    if (m_pRaw) {
        const std::size_t channels = m_Plan.m_nChannels;
        m_Interleaved.resize(a_n * channels);
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t m = 0; m < a_n; ++m)
                m_Interleaved[m * channels + c] = m_Conv[c][a_nFrom + m];
        m_pRaw->Append(m_Interleaved.data(), a_n);
    }
    if (m_pAligner)
        m_pAligner->Push(m_Conv, a_nFrom, a_n);
}

void CLiveReader::Emit() {
    const auto block = static_cast<std::ptrdiff_t>(m_Plan.m_nBlock);
    if (m_Plan.m_bWait || m_Queue.HasRoom()) {
        auto b = std::make_unique<CLiveBlock>();
        b->m_nIndex = m_nLaid;
        b->m_nStart = m_nAsmStart;
        b->m_nDwell = m_nDwell;
        b->m_fFrequency = m_Plan.m_Frequencies[m_nDwell % m_Plan.m_Frequencies.size()];
        for (const std::vector<Ipp64fc>& a : m_Asm)
            b->m_Channels.emplace_back(a.begin(), a.begin() + block);
        if (m_nSkipped > 0) {
            Event({{"event", "skipped"},
                   {"blocks", m_nSkipped},
                   {"at_sample", m_nAsmStart},
                   {"reason", "the estimator fell behind"}});
            m_nSkipped = 0;
        }
        CLiveItem item{std::move(b), json(), false, nullptr};
        if (m_Plan.m_bWait)
            m_Queue.PushBlockWaiting(std::move(item));
        else if (!m_Queue.TryPushBlock(item))
            ++m_nSkipped, ++m_nSkippedTotal;
    } else {
        ++m_nSkipped;
        ++m_nSkippedTotal;
    }
    ++m_nLaid;
    const auto hop = static_cast<std::size_t>(std::min<std::uint64_t>(m_Plan.m_nHop, m_Asm.front().size()));
    for (std::vector<Ipp64fc>& a : m_Asm)
        a.erase(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(hop));
    m_nAsmStart += hop;
    m_nSkip = m_Plan.m_nHop - hop;
}

} // namespace nalvor_cli
