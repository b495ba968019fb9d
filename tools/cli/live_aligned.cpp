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
    : m_Out(a_Out), m_Board(a_Board), m_nChannels(a_nChannels), m_nWaitLimit(a_nWaitLimit), m_Emit(std::move(a_Emit)),
      m_In(static_cast<std::size_t>(a_nChannels)) {}

void CAligner::Begin(std::size_t a_nDwell, double a_fFrequency) {
    if (m_bOpen)
        End();
    m_bOpen = true;
    m_nDwell = a_nDwell;
    m_fFrequency = a_fFrequency;
    m_pActive = nullptr;
    for (std::vector<Ipp64fc>& in : m_In)
        in.clear();
    m_nInBase = m_nInEnd = m_nOut = 0;
    m_Bounds.clear();
    m_Out.BeginCapture(a_fFrequency);
}

void CAligner::Push(const std::vector<std::vector<Ipp64fc>>& a_Channels, std::size_t a_nFrom, std::size_t a_nCount) {
    for (std::size_t c = 0; c < m_In.size(); ++c)
        m_In[c].insert(m_In[c].end(), a_Channels[c].begin() + static_cast<std::ptrdiff_t>(a_nFrom),
                       a_Channels[c].begin() + static_cast<std::ptrdiff_t>(a_nFrom + a_nCount));
    m_nInEnd += static_cast<std::int64_t>(a_nCount);
    Process(false);
}

void CAligner::End() {
    if (!m_bOpen)
        return;
    Process(true);
    m_bOpen = false;
}

// The calibration for the samples from m_nOut on: the dwell's own once the
// estimator posted it; else, when the wait grew too long or the dwell ended,
// the frequency's last, or none.
void CAligner::Choose(bool a_bEnded) {
    std::shared_ptr<const CCorrection> next = m_Board.ForDwell(m_nDwell);
    if (!next && !m_pActive && (a_bEnded || static_cast<std::uint64_t>(m_nInEnd - m_nOut) > m_nWaitLimit)) {
        next = m_Board.ForFrequency(m_fFrequency);
        if (!next) {
            auto none = std::make_shared<CCorrection>();
            none->m_Source = "none";
            none->m_Time.assign(m_In.size(), 0.0);
            none->m_Phase.assign(m_In.size(), 0.0);
            none->m_Gain.assign(m_In.size(), 1.0);
            next = none;
        }
    }
    if (!next || next == m_pActive)
        return;
    const bool same = m_pActive && next->m_Time == m_pActive->m_Time && next->m_Phase == m_pActive->m_Phase &&
                      next->m_Gain == m_pActive->m_Gain && next->m_nCalibrationId == m_pActive->m_nCalibrationId;
    m_pActive = next;
    if (same)
        return;
    json tag = {{"source", next->m_Source},
                {"calibration_id", next->m_nCalibrationId ? json(*next->m_nCalibrationId) : json()},
                {"reference", next->m_nReference},
                {"time", next->m_Time},
                {"phase", next->m_Phase},
                {"gain", next->m_Gain}};
    m_Out.Tag(tag, "nalvor live: calibration in force from here");
    json line = {{"event", "aligned"}, {"at_frame", m_Out.Frames()}, {"dwell", m_nDwell}};
    line.update(tag);
    m_Emit(line);
}

void CAligner::Gap() {
    if (m_bOpen && (m_Bounds.empty() || m_Bounds.back() < m_nInEnd))
        m_Bounds.push_back(m_nInEnd);
}

void CAligner::Process(bool a_bEnded) {
    Choose(a_bEnded);
    if (!m_pActive)
        return;
    std::int64_t reach = 0; // inputs an output needs after its own position
    for (std::size_t c = 0; c < m_In.size(); ++c)
        reach = std::max(reach, -WholeOf(m_pActive->m_Time[c]) + kMargin);
    // Stretch by stretch between the gaps: each as if alone, zeros beyond its ends.
    for (;;) {
        std::int64_t lo = 0, hi = -1; // the stretch holding m_nOut; hi -1: still growing
        for (std::int64_t b : m_Bounds) {
            if (b <= m_nOut)
                lo = b;
            else if (hi < 0)
                hi = b;
        }
        const std::int64_t end = hi >= 0 ? hi : a_bEnded ? m_nInEnd : m_nInEnd - reach;
        if (end <= m_nOut)
            break;
        Compute(m_nOut, end, lo, hi >= 0 ? hi : m_nInEnd);
        if (hi < 0)
            break;
    }
    // Inputs an output at m_nOut or later may still need.
    std::int64_t keep = m_nOut;
    for (std::size_t c = 0; c < m_In.size(); ++c)
        keep = std::min(keep, m_nOut - WholeOf(m_pActive->m_Time[c]) - kMargin - 1);
    keep = std::clamp<std::int64_t>(keep, m_nInBase, m_nInEnd);
    for (std::vector<Ipp64fc>& in : m_In)
        in.erase(in.begin(), in.begin() + (keep - m_nInBase));
    m_nInBase = keep;
}

// Outputs [a_nFirst, a_nEnd) of every channel: out[m] = x(m + time) / gain *
// e^(-j phase), formed as Compensate forms it, by the shifter with the
// negated time and phase and the inverse gain on inputs around m - W.
void CAligner::Compute(std::int64_t a_nFirst, std::int64_t a_nEnd, std::int64_t a_nLo, std::int64_t a_nHi) {
    const auto count = static_cast<std::size_t>(a_nEnd - a_nFirst);
    const auto channels = static_cast<std::size_t>(m_nChannels);
    m_Frames.assign(count * channels, Ipp64fc{0, 0});
    const auto input = [&](std::size_t a_c, std::int64_t a_j) {
        const bool inside = a_j >= m_nInBase && a_j < m_nInEnd && a_j >= a_nLo && a_j < a_nHi;
        return inside ? m_In[a_c][static_cast<std::size_t>(a_j - m_nInBase)] : Ipp64fc{0, 0};
    };
    for (std::size_t c = 0; c < channels; ++c) {
        if (static_cast<int>(c) == m_pActive->m_nReference) {
            for (std::size_t m = 0; m < count; ++m)
                m_Frames[m * channels + c] = input(c, a_nFirst + static_cast<std::int64_t>(m));
            continue;
        }
        const double time = -m_pActive->m_Time[c];
        const std::int64_t whole = static_cast<std::int64_t>(std::ceil(time));
        const std::int64_t from = a_nFirst - whole - kMargin;
        const std::size_t n = count + 2 * static_cast<std::size_t>(kMargin);
        m_Window.resize(n);
        m_Shifted.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            m_Window[i] = input(c, from + static_cast<std::int64_t>(i));
        int head = 0, tail = 0;
        const int status =
            ShiftTimePhaseGain(m_Window.data(), static_cast<int>(n), time - static_cast<double>(whole),
                               -m_pActive->m_Phase[c], 1.0 / m_pActive->m_Gain[c], m_Shifted.data(), &head, &tail);
        if (status != 0)
            throw CCliError("ShiftTimePhaseGain failed (status " + std::to_string(status) + ") aligning channel " +
                            std::to_string(c));
        for (std::size_t m = 0; m < count; ++m)
            m_Frames[m * channels + c] = m_Shifted[m + static_cast<std::size_t>(kMargin)];
    }
    m_Out.Append(m_Frames.data(), count);
    m_nOut = a_nEnd;
}

} // namespace nalvor_cli
