#include "stream_shift.h"

#include "cli_error.h"
#include "input_window.h"
#include "output_range.h"

#include "nalvor.h"
#include "nalvor_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace nalvor_cli {
namespace {

// Inputs taken beyond the 24 taps on each side of a block's window: the taps
// reach 11 before and 12 after, the rest's whole part moves them by 0 or 1.
constexpr std::int64_t kMargin = 16;
// A multiple of every vector kernel's group of outputs.
constexpr std::int64_t kGroupAlign = 64;
// Frames times channels: a block's passes (decoding, the call, encoding) then
// work on data still in the core's own cache, where blocks of megabytes
// would go through main memory at every pass.
constexpr std::size_t kBlockBudget = std::size_t{1} << 16;
constexpr std::size_t kLeastBlock = 1024, kMostBlock = std::size_t{1} << 15;
// Inputs kept before a block's first: those of every call's aligned start,
// so that a call inside the recording reads the window where it lies.
constexpr std::int64_t kKeep = kMargin + kGroupAlign;
// Outputs a call forms beyond those of its block, before and after: room for
// them around a block of one channel lets the call write into it directly.
constexpr std::size_t kLead = static_cast<std::size_t>(kMargin + kGroupAlign), kTrail = kMargin;

// The arguments of the ShiftTimePhaseGain call a pass streams as: compensate's
// are those Compensate hands the shifter (negated time and phase, inverse
// gain), so the results agree bit for bit.
struct CCall {
    double m_fTime, m_fPhase, m_fGain;
    std::int64_t m_nWhole; // W = ceil(time), the shifter's own whole part
    double m_fRest;        // time - W, in (-1, 0]: its whole part is 0
};

CCall CallOf(const CChannelPass& a_Pass) {
    CCall c{a_Pass.m_fTime, a_Pass.m_fPhase, a_Pass.m_fGain, 0, 0.0};
    if (a_Pass.m_eKind == CChannelPass::EKind::kCompensate)
        c = CCall{-a_Pass.m_fTime, -a_Pass.m_fPhase, 1.0 / a_Pass.m_fGain, 0, 0.0};
    if (a_Pass.m_eKind != CChannelPass::EKind::kCopy) {
        const double whole = std::ceil(c.m_fTime);
        c.m_nWhole = static_cast<std::int64_t>(whole);
        c.m_fRest = c.m_fTime - whole;
    }
    return c;
}

[[noreturn]] void Fail(const char* a_Call, int a_nStatus, const CChannelPass& a_Pass) {
    throw CCliError(std::string(a_Call) + " failed (status " + std::to_string(a_nStatus) + ") for time " +
                    std::to_string(a_Pass.m_fTime) +
                    (a_Pass.m_eKind == CChannelPass::EKind::kCompensate
                         ? " with padding " + std::to_string(a_Pass.m_nPad)
                         : std::string()));
}

// One call of the pass's own export on a whole channel.
void WholeCall(const CChannelPass& a_Pass, const std::vector<Ipp64fc>& a_In, std::vector<Ipp64fc>& a_Out) {
    const int n = static_cast<int>(a_In.size());
    a_Out.resize(a_In.size());
    if (a_Pass.m_eKind == CChannelPass::EKind::kCopy) {
        a_Out = a_In;
    } else if (a_Pass.m_eKind == CChannelPass::EKind::kCompensate) {
        const int status =
            Compensate(a_In.data(), n, a_Pass.m_fTime, a_Pass.m_fPhase, a_Pass.m_fGain, a_Out.data(), a_Pass.m_nPad);
        if (status != 0)
            Fail("Compensate", status, a_Pass);
    } else {
        int head = 0, tail = 0;
        const int status = ShiftTimePhaseGain(a_In.data(), n, a_Pass.m_fTime, a_Pass.m_fPhase, a_Pass.m_fGain,
                                              a_Out.data(), &head, &tail);
        if (status != 0)
            Fail("ShiftTimePhaseGain", status, a_Pass);
    }
}

std::uint64_t RunWhole(CFrameSource& a_Source, const std::vector<CChannelPass>& a_Passes,
                       nalvor_rec::CRecordingWriter& a_Writer, CProgress& a_Progress) {
    const auto n = static_cast<std::size_t>(*a_Source.Total());
    const int channels = a_Source.Channels();
    std::vector<std::vector<Ipp64fc>> in(static_cast<std::size_t>(channels), std::vector<Ipp64fc>(n));
    std::vector<Ipp64fc*> at;
    for (std::vector<Ipp64fc>& v : in)
        at.push_back(v.data());
    a_Source.Read(n, at.data());
    std::vector<Ipp64fc> frames(n * static_cast<std::size_t>(channels)), out;
    for (int c = 0; c < channels; ++c) {
        WholeCall(a_Passes[static_cast<std::size_t>(c)], in[static_cast<std::size_t>(c)], out);
        for (std::size_t m = 0; m < n; ++m)
            frames[m * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = out[m];
    }
    RequireRepresentable(a_Writer.Plan().m_Type, frames.data(), n, channels, 0);
    a_Writer.Append(frames.data(), n);
    a_Progress.Update(n);
    return n;
}

// Input positions [m_nFirst, m_nEnd).
struct CSpan {
    std::int64_t m_nFirst, m_nEnd;
};

// The frame of the library's own call: the recording for ShiftTimePhaseGain,
// the recording inside its zero padding for Compensate. a_nLength is the
// recording's length as far as it is known.
CSpan FrameOf(const CChannelPass& a_Pass, std::int64_t a_nLength) {
    const std::int64_t half = a_Pass.m_eKind == CChannelPass::EKind::kCompensate ? a_Pass.m_nPad / 2 : 0;
    return CSpan{-half, a_nLength + half};
}

std::int64_t FloorDiv(std::int64_t a_n, std::int64_t a_d) { return a_n / a_d - (a_n % a_d < 0 ? 1 : 0); }

// The interpolated input at the positions j of a_pOut (a_nFirst, a_nFirst +
// 1, ..., one value every a_nStride), by one call with the rest of the time;
// zeros outside the frame, as the library's call moves them in. The shifter
// forms each output by a vector kernel in groups counted from its frame's
// start, and the last, incomplete group of the frame by a plain loop: the
// call's span starts at a multiple of kGroupAlign from the frame's start and
// ends at the frame's end when it reaches there, so that every output is
// formed as in the whole call. With a_nStride 1, a_pOut has kLead values
// before it and kTrail after it that the call may overwrite.
void Interpolate(const CInputWindow& a_Window, int a_nChannel, const CChannelPass& a_Pass, const CCall& a_Call,
                 std::int64_t a_nFirst, std::size_t a_nCount, std::int64_t a_nLength, Ipp64fc* a_pOut,
                 std::size_t a_nStride) {
    const std::int64_t last = a_nFirst + static_cast<std::int64_t>(a_nCount);
    const CSpan frame = FrameOf(a_Pass, a_nLength);
    const std::int64_t from = std::clamp(frame.m_nFirst, a_nFirst, last), to = std::clamp(frame.m_nEnd, from, last);
    const auto before = static_cast<std::size_t>(from - a_nFirst), inside = static_cast<std::size_t>(to - from);
    if (inside > 0) {
        const std::int64_t start =
            frame.m_nFirst + kGroupAlign * FloorDiv(from - kMargin - frame.m_nFirst, kGroupAlign);
        const CSpan span{std::max(start, frame.m_nFirst), std::min(to + kMargin, frame.m_nEnd)};
        const auto n = static_cast<std::size_t>(span.m_nEnd - span.m_nFirst);
        static thread_local nalvor_rec::CScratchBuffer<Ipp64fc> s_In, s_Shifted;
        const Ipp64fc* in = a_Window.Frames(a_nChannel, span.m_nFirst, n);
        if (!in) { // the span reaches beyond the recording, into zeros
            a_Window.Copy(a_nChannel, span.m_nFirst, n, s_In.Get(n), 1);
            in = s_In.Data();
        }
        Ipp64fc* out = a_nStride == 1 ? a_pOut + (span.m_nFirst - a_nFirst) : s_Shifted.Get(n);
        int head = 0, tail = 0;
        const int status = ShiftTimePhaseGain(in, static_cast<int>(n), a_Call.m_fRest, a_Call.m_fPhase, a_Call.m_fGain,
                                              out, &head, &tail);
        if (status != 0)
            Fail("ShiftTimePhaseGain", status, a_Pass);
        const Ipp64fc* kept = out + (from - span.m_nFirst);
        for (std::size_t i = 0; a_nStride != 1 && i < inside; ++i)
            a_pOut[(before + i) * a_nStride] = kept[i];
    }
    // Outside the frame, including what the call formed there.
    ZeroStrided(a_pOut, before, a_nStride);
    ZeroStrided(a_pOut + (before + inside) * a_nStride, a_nCount - before - inside, a_nStride);
}

// The equalised outputs: the compensated channel over the block widened by
// the taps' reach, then the taps.
void Equalised(const CInputWindow& a_Window, int a_nChannel, const CChannelPass& a_Pass, const CCall& a_Call,
               std::int64_t a_nFirst, std::size_t a_nCount, std::int64_t a_nLength, Ipp64fc* a_pFrames,
               std::size_t a_nStride) {
    const auto half = static_cast<std::size_t>(a_Pass.m_nTapsHalf);
    const std::size_t wide = a_nCount + 2 * half;
    static thread_local nalvor_rec::CScratchBuffer<Ipp64fc> s_Wide, s_Out;
    Ipp64fc* in = s_Wide.Get(kLead + wide + kTrail) + kLead;
    Interpolate(a_Window, a_nChannel, a_Pass, a_Call, a_nFirst - static_cast<std::int64_t>(half) - a_Call.m_nWhole,
                wide, a_nLength, in, 1);
    Ipp64fc* out = s_Out.Get(a_nCount);
    if (NalvorEqualise(a_Pass.m_Taps.data(), a_Pass.m_nTapsHalf, in, static_cast<int>(a_nCount), out) != 0)
        throw CCliError(std::string("the equaliser failed: ") + NalvorAnalysisLastError());
    for (std::size_t i = 0; i < a_nCount; ++i)
        a_pFrames[i * a_nStride] = out[i];
}

// The outputs [a_nFirst, a_nFirst + a_nCount) of one channel, into every
// a_nStride-th frame value from a_pFrames (with room around it, as
// Interpolate says, when a_nStride is 1).
void BlockOfChannel(const CInputWindow& a_Window, int a_nChannel, const CChannelPass& a_Pass, const CCall& a_Call,
                    std::int64_t a_nFirst, std::size_t a_nCount, std::int64_t a_nLength, Ipp64fc* a_pFrames,
                    std::size_t a_nStride) {
    if (a_Pass.m_eKind == CChannelPass::EKind::kCopy)
        a_Window.Copy(a_nChannel, a_nFirst, a_nCount, a_pFrames, a_nStride);
    else if (!a_Pass.m_Taps.empty())
        Equalised(a_Window, a_nChannel, a_Pass, a_Call, a_nFirst, a_nCount, a_nLength, a_pFrames, a_nStride);
    else
        Interpolate(a_Window, a_nChannel, a_Pass, a_Call, a_nFirst - a_Call.m_nWhole, a_nCount, a_nLength, a_pFrames,
                    a_nStride);
}

std::uint64_t RunStreamed(CFrameSource& a_Source, const std::vector<CChannelPass>& a_Passes,
                          nalvor_rec::CRecordingWriter& a_Writer, std::size_t a_nBlock, CProgress& a_Progress) {
    const int channels = a_Source.Channels();
    std::vector<CCall> calls;
    for (const CChannelPass& p : a_Passes)
        calls.push_back(CallOf(p));
    const auto byWhole = [](const CCall& a_A, const CCall& a_B) { return a_A.m_nWhole < a_B.m_nWhole; };
    const std::int64_t wMin = std::min_element(calls.begin(), calls.end(), byWhole)->m_nWhole;
    const std::int64_t wMax = std::max_element(calls.begin(), calls.end(), byWhole)->m_nWhole;
    std::int64_t reach = 0; // of the equalisers' taps
    for (const CChannelPass& p : a_Passes)
        reach = std::max<std::int64_t>(reach, p.m_nTapsHalf);
    const std::optional<std::uint64_t> total = a_Source.Total();
    CInputWindow window(a_Source, a_nBlock);
    const auto block = static_cast<std::int64_t>(a_nBlock);
    nalvor_rec::CScratchBuffer<Ipp64fc> store;
    const auto stride = static_cast<std::size_t>(channels);
    Ipp64fc* const frames = store.Get(kLead + a_nBlock * stride + kTrail) + kLead;
    std::int64_t m0 = 0;
    for (;;) {
        std::int64_t m1 = m0 + block;
        if (total)
            m1 = std::min(m1, static_cast<std::int64_t>(*total));
        // Without a known length, the outputs are known to exist only once
        // the inputs at their positions have been read.
        const std::int64_t hi = std::max(m1 - wMin + kMargin + reach, total ? std::int64_t{0} : m1);
        window.Fill(m0 - wMax - kKeep - reach, hi);
        if (!total && window.Ended())
            m1 = std::min(m1, window.End());
        if (m1 <= m0)
            break;
        const auto count = static_cast<std::size_t>(m1 - m0);
        // Past what was read, the input has not ended yet: longer than needed.
        const std::int64_t length = total            ? static_cast<std::int64_t>(*total)
                                    : window.Ended() ? window.End()
                                                     : window.End() + 1;
        for (int c = 0; c < channels; ++c)
            BlockOfChannel(window, c, a_Passes[static_cast<std::size_t>(c)], calls[static_cast<std::size_t>(c)], m0,
                           count, length, frames + c, stride);
        RequireRepresentable(a_Writer.Plan().m_Type, frames, count, channels, static_cast<std::uint64_t>(m0));
        a_Writer.Append(frames, count);
        m0 = m1;
        a_Progress.Update(static_cast<std::uint64_t>(m0));
    }
    if (m0 == 0)
        throw CCliError("'" + a_Source.Name() + "' holds no samples");
    return static_cast<std::uint64_t>(m0);
}

} // namespace

std::size_t StreamBlockFrames(int a_nChannels) {
    if (const char* forced = std::getenv("NALVOR_STREAM_BLOCK")) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(forced, &end, 10);
        if (end == forced || *end != '\0' || n < 1 || n > (1ULL << 26))
            throw CCliError("NALVOR_STREAM_BLOCK must be a number of frames from 1 to 2^26");
        return static_cast<std::size_t>(n);
    }
    return std::clamp(kBlockBudget / static_cast<std::size_t>(a_nChannels), kLeastBlock, kMostBlock);
}

std::uint64_t StreamPasses(CFrameSource& a_Source, const std::vector<CChannelPass>& a_Passes,
                           nalvor_rec::CRecordingWriter& a_Writer, std::size_t a_nBlock, CProgress& a_Progress) {
    const std::optional<std::uint64_t> total = a_Source.Total();
    const bool equalised =
        std::any_of(a_Passes.begin(), a_Passes.end(), [](const CChannelPass& a_P) { return !a_P.m_Taps.empty(); });
    const std::uint64_t done = total && *total <= a_nBlock && !equalised
                                   ? RunWhole(a_Source, a_Passes, a_Writer, a_Progress)
                                   : RunStreamed(a_Source, a_Passes, a_Writer, a_nBlock, a_Progress);
    a_Progress.Finish();
    return done;
}

} // namespace nalvor_cli
