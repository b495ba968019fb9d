#include "live_aligned.h"

#include "cli_error.h"
#include "cli_recording.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace nalvor_cli {
namespace {

using nlohmann::json;

// Inputs beyond the shifter's 24 taps on each side of a window (they reach
// 11 before and 12 after; the rest of the delay moves them by up to one).
constexpr std::int64_t kMargin = 16;

bool EndsWith(const std::string& a_S, const std::string& a_End) {
    return a_S.size() >= a_End.size() && a_S.compare(a_S.size() - a_End.size(), a_End.size(), a_End) == 0;
}

bool IsFifo(const std::string& a_Path) {
    struct stat st {};
    return ::stat(a_Path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// W = ceil(-time): the whole part of the shift the compensation is, as the
// library's shifter splits it.
std::int64_t WholeOf(double a_fTime) { return static_cast<std::int64_t>(std::ceil(-a_fTime)); }

} // namespace

void CCorrectionBoard::Post(std::size_t a_nDwell, double a_fFrequency, std::shared_ptr<const CCorrection> a_pCorr) {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    m_ByDwell[a_nDwell] = a_pCorr;
    m_ByFrequency[a_fFrequency] = std::move(a_pCorr);
}

void CCorrectionBoard::PostFallback(double a_fFrequency, std::shared_ptr<const CCorrection> a_pCorr) {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    m_ByFrequency[a_fFrequency] = std::move(a_pCorr);
}

std::shared_ptr<const CCorrection> CCorrectionBoard::ForDwell(std::size_t a_nDwell) const {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = m_ByDwell.find(a_nDwell);
    return it == m_ByDwell.end() ? nullptr : it->second;
}

std::shared_ptr<const CCorrection> CCorrectionBoard::ForFrequency(double a_fFrequency) const {
    const std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = m_ByFrequency.find(a_fFrequency);
    return it == m_ByFrequency.end() ? nullptr : it->second;
}

CStreamOutput::CStreamOutput(const std::string& a_Path, int a_nChannels, double a_fRate,
                             const std::string& a_Description)
    : m_nChannels(a_nChannels) {
    if (a_Path == "-" || IsFifo(a_Path)) {
        m_pFile = a_Path == "-" ? stdout : std::fopen(a_Path.c_str(), "wb");
        m_bOwnFile = a_Path != "-";
        if (!m_pFile)
            throw CCliError("cannot open '" + a_Path + "': " + std::strerror(errno));
        return;
    }
    nalvor_rec::COutputPlan plan;
    plan.m_Type = nalvor_rec::ParseSigmfDatatype("cf32_le");
    plan.m_nChannels = a_nChannels;
    if (EndsWith(a_Path, ".sigmf-meta") || EndsWith(a_Path, ".sigmf-data")) {
        plan.m_Meta = nalvor_rec::NewSigmfMeta(plan.m_Type, a_Description);
        plan.m_Meta->m_nChannels = a_nChannels;
        plan.m_Meta->m_Json["global"]["core:num_channels"] = a_nChannels;
        plan.m_Meta->m_Json["global"]["core:sample_rate"] = a_fRate;
        plan.m_Meta->m_Json["captures"] = json::array();
    }
    m_pWriter = std::make_unique<nalvor_rec::CRecordingWriter>(a_Path, plan);
}

CStreamOutput::~CStreamOutput() {
    if (m_bOwnFile)
        std::fclose(m_pFile);
}

void CStreamOutput::BeginCapture(double a_fFrequency) {
    json* meta = m_pWriter ? m_pWriter->MetaJson() : nullptr;
    if (!meta)
        return;
    json& captures = (*meta)["captures"];
    // A dwell that gave no samples leaves no capture of its own.
    if (!captures.empty() && captures.back()["core:sample_start"].get<std::uint64_t>() == m_nFrames)
        captures.erase(captures.size() - 1);
    captures.push_back({{"core:sample_start", m_nFrames}, {"core:frequency", a_fFrequency}});
}

void CStreamOutput::Tag(const json& a_Tag, const std::string& a_Comment) {
    if (json* meta = m_pWriter ? m_pWriter->MetaJson() : nullptr)
        (*meta)["annotations"].push_back(
            {{"core:sample_start", m_nFrames}, {"core:comment", a_Comment}, {"nalvor:calibration", a_Tag}});
}

void CStreamOutput::Append(const Ipp64fc* a_pFrames, std::size_t a_nFrames) {
    m_nFrames += a_nFrames;
    if (m_pWriter) {
        m_pWriter->Append(a_pFrames, a_nFrames);
        return;
    }
    const std::size_t values = a_nFrames * static_cast<std::size_t>(m_nChannels);
    m_Raw.resize(2 * values);
    for (std::size_t i = 0; i < values; ++i) {
        m_Raw[2 * i] = static_cast<float>(a_pFrames[i].re);
        m_Raw[2 * i + 1] = static_cast<float>(a_pFrames[i].im);
    }
    if (std::fwrite(m_Raw.data(), sizeof(float), m_Raw.size(), m_pFile) != m_Raw.size())
        throw CCliError(std::string("cannot write the stream: ") + std::strerror(errno));
}

void CStreamOutput::Commit() {
    if (m_pWriter) {
        json* meta = m_pWriter->MetaJson();
        if (meta && (*meta)["captures"].empty())
            (*meta)["captures"].push_back({{"core:sample_start", 0}});
        m_pWriter->Commit("nalvor live", json{{"operation", "live"}});
    } else if (std::fflush(m_pFile) != 0) {
        throw CCliError(std::string("cannot write the stream: ") + std::strerror(errno));
    }
}

CAligner::CAligner(CStreamOutput& a_Out, const CCorrectionBoard& a_Board, int a_nChannels, std::uint64_t a_nWaitLimit,
                   CEmit a_Emit)
    : m_Out(a_Out), m_Board(a_Board), m_nChannels(a_nChannels), m_nWaitLimit(a_nWaitLimit), m_Emit(std::move(a_Emit)) {}

void CAligner::Begin(std::size_t a_nDwell, double a_fFrequency) {
    End();
    CDwellStream s;
    s.m_nDwell = a_nDwell;
    s.m_fFrequency = a_fFrequency;
    s.m_In.resize(static_cast<std::size_t>(m_nChannels));
    m_Streams.push_back(std::move(s));
}

void CAligner::Continue(std::size_t a_nDwell) {
    if (!m_Streams.empty() && !m_Streams.back().m_bEnded)
        m_Streams.back().m_nDwell = a_nDwell;
}

void CAligner::Push(const std::vector<std::vector<Ipp64fc>>& a_Channels, std::size_t a_nFrom, std::size_t a_nCount) {
    if (m_Streams.empty() || m_Streams.back().m_bEnded)
        return;
    CDwellStream& s = m_Streams.back();
    for (std::size_t c = 0; c < s.m_In.size(); ++c)
        s.m_In[c].insert(s.m_In[c].end(), a_Channels[c].begin() + static_cast<std::ptrdiff_t>(a_nFrom),
                         a_Channels[c].begin() + static_cast<std::ptrdiff_t>(a_nFrom + a_nCount));
    s.m_nInEnd += static_cast<std::int64_t>(a_nCount);
    Process(false);
}

void CAligner::Gap() {
    if (m_Streams.empty() || m_Streams.back().m_bEnded)
        return;
    CDwellStream& s = m_Streams.back();
    if (s.m_Bounds.empty() || s.m_Bounds.back() < s.m_nInEnd)
        s.m_Bounds.push_back(s.m_nInEnd);
}

void CAligner::End() {
    if (!m_Streams.empty())
        m_Streams.back().m_bEnded = true;
    Process(false);
}

void CAligner::Finish() {
    End();
    Process(true);
}

std::uint64_t CAligner::Waiting() const {
    std::uint64_t n = 0;
    for (const CDwellStream& s : m_Streams)
        n += static_cast<std::uint64_t>(s.m_nInEnd - s.m_nOut);
    return n;
}

// The dwells in order: a later one writes only once the ones before it are
// done. Too many samples waiting, or the run's end, force the oldest out.
void CAligner::Process(bool a_bFinal) {
    while (!m_Streams.empty()) {
        const bool force = a_bFinal || Waiting() > m_nWaitLimit;
        if (!Write(m_Streams.front(), force))
            return;
        m_Streams.pop_front();
    }
}

// The calibration for a_S: its dwell's own once the estimator posted it;
// forced without one, the frequency's last, or none.
bool CAligner::Choose(CDwellStream& a_S, bool a_bForce) {
    std::shared_ptr<const CCorrection> next = m_Board.ForDwell(a_S.m_nDwell);
    if (!next && !a_S.m_pActive && a_bForce) {
        next = m_Board.ForFrequency(a_S.m_fFrequency);
        if (!next) {
            auto none = std::make_shared<CCorrection>();
            none->m_Source = "none";
            none->m_Time.assign(a_S.m_In.size(), 0.0);
            none->m_Phase.assign(a_S.m_In.size(), 0.0);
            none->m_Gain.assign(a_S.m_In.size(), 1.0);
            next = none;
        }
    }
    if (next && next != a_S.m_pActive)
        a_S.m_pActive = next;
    if (!a_S.m_pActive)
        return false;
    if (!a_S.m_bStarted) {
        a_S.m_bStarted = true;
        m_Out.BeginCapture(a_S.m_fFrequency);
    }
    const CCorrection& now = *a_S.m_pActive;
    const bool same = m_pLastTag && now.m_Time == m_pLastTag->m_Time && now.m_Phase == m_pLastTag->m_Phase &&
                      now.m_Gain == m_pLastTag->m_Gain && now.m_nCalibrationId == m_pLastTag->m_nCalibrationId;
    if (same || m_pLastTag == a_S.m_pActive)
        return true;
    m_pLastTag = a_S.m_pActive;
    json tag = {{"source", now.m_Source},
                {"calibration_id", now.m_nCalibrationId ? json(*now.m_nCalibrationId) : json()},
                {"reference", now.m_nReference},
                {"time", now.m_Time},
                {"phase", now.m_Phase},
                {"gain", now.m_Gain}};
    m_Out.Tag(tag, "nalvor live: calibration in force from here");
    json line = {{"event", "aligned"}, {"at_frame", m_Out.Frames()}, {"dwell", a_S.m_nDwell}};
    line.update(tag);
    m_Emit(line);
    return true;
}

bool CAligner::Write(CDwellStream& a_S, bool a_bForce) {
    if (!Choose(a_S, a_bForce))
        return false;
    const CCorrection& corr = *a_S.m_pActive;
    std::int64_t reach = 0; // inputs an output needs after its own position
    for (std::size_t c = 0; c < a_S.m_In.size(); ++c)
        reach = std::max(reach, -WholeOf(corr.m_Time[c]) + kMargin);
    // Stretch by stretch between the gaps: each as if alone, zeros beyond its ends.
    for (;;) {
        std::int64_t lo = 0, hi = -1; // the stretch holding m_nOut; hi -1: still growing
        for (std::int64_t b : a_S.m_Bounds) {
            if (b <= a_S.m_nOut)
                lo = b;
            else if (hi < 0)
                hi = b;
        }
        const std::int64_t end = hi >= 0 ? hi : a_S.m_bEnded ? a_S.m_nInEnd : a_S.m_nInEnd - reach;
        if (end <= a_S.m_nOut)
            break;
        Compute(a_S, a_S.m_nOut, end, lo, hi >= 0 ? hi : a_S.m_nInEnd);
        if (hi < 0)
            break;
    }
    // Inputs an output at m_nOut or later may still need.
    std::int64_t keep = a_S.m_nOut;
    for (std::size_t c = 0; c < a_S.m_In.size(); ++c)
        keep = std::min(keep, a_S.m_nOut - WholeOf(corr.m_Time[c]) - kMargin - 1);
    keep = std::clamp<std::int64_t>(keep, a_S.m_nInBase, a_S.m_nInEnd);
    for (std::vector<Ipp64fc>& in : a_S.m_In)
        in.erase(in.begin(), in.begin() + (keep - a_S.m_nInBase));
    a_S.m_nInBase = keep;
    return a_S.m_bEnded && a_S.m_nOut >= a_S.m_nInEnd;
}

// Outputs [a_nFirst, a_nEnd) of every channel: out[m] = x(m + time) / gain *
// e^(-j phase), formed as Compensate forms it, by the shifter with the
// negated time and phase and the inverse gain on inputs around m - W.
void CAligner::Compute(CDwellStream& a_S, std::int64_t a_nFirst, std::int64_t a_nEnd, std::int64_t a_nLo,
                       std::int64_t a_nHi) {
    const auto count = static_cast<std::size_t>(a_nEnd - a_nFirst);
    const auto channels = static_cast<std::size_t>(m_nChannels);
    const CCorrection& corr = *a_S.m_pActive;
    m_Frames.assign(count * channels, Ipp64fc{0, 0});
    const auto input = [&](std::size_t a_c, std::int64_t a_j) {
        const bool inside = a_j >= a_S.m_nInBase && a_j < a_S.m_nInEnd && a_j >= a_nLo && a_j < a_nHi;
        return inside ? a_S.m_In[a_c][static_cast<std::size_t>(a_j - a_S.m_nInBase)] : Ipp64fc{0, 0};
    };
    for (std::size_t c = 0; c < channels; ++c) {
        if (static_cast<int>(c) == corr.m_nReference) {
            for (std::size_t m = 0; m < count; ++m)
                m_Frames[m * channels + c] = input(c, a_nFirst + static_cast<std::int64_t>(m));
            continue;
        }
        const double time = -corr.m_Time[c];
        const std::int64_t whole = static_cast<std::int64_t>(std::ceil(time));
        const std::int64_t from = a_nFirst - whole - kMargin;
        const std::size_t n = count + 2 * static_cast<std::size_t>(kMargin);
        m_Window.resize(n);
        m_Shifted.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            m_Window[i] = input(c, from + static_cast<std::int64_t>(i));
        int head = 0, tail = 0;
        const int status = ShiftTimePhaseGain(m_Window.data(), static_cast<int>(n), time - static_cast<double>(whole),
                                              -corr.m_Phase[c], 1.0 / corr.m_Gain[c], m_Shifted.data(), &head, &tail);
        if (status != 0)
            throw CCliError("ShiftTimePhaseGain failed (status " + std::to_string(status) + ") aligning channel " +
                            std::to_string(c));
        for (std::size_t m = 0; m < count; ++m)
            m_Frames[m * channels + c] = m_Shifted[m + static_cast<std::size_t>(kMargin)];
    }
    m_Out.Append(m_Frames.data(), count);
    a_S.m_nOut = a_nEnd;
}

} // namespace nalvor_cli
