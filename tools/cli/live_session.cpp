#include "live_session.h"

#include "block_estimate.h"
#include "cal_db.h"
#include "cal_json.h"
#include "cli_error.h"
#include "live_output.h"
#include "live_pool.h"
#include "options.h"
#include "path_estimate.h"
#include "phase_state.h"

#include "nalvor_analysis.h"
#include "nalvor_pi.h"
#include "nalvor_recording.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace nalvor_cli {
namespace {

using nalvor_live::CCalRecord;
using nlohmann::json;

// Blocks of a dwell that NalvorTrackBlocks sees: its predictions use the 8
// before a block, so more only numbers the courses from further back.
constexpr std::size_t kTrackedBlocks = 512;

std::string ChannelMap(const std::vector<std::size_t>& a_Map) {
    std::string text;
    for (std::size_t c : a_Map)
        text += (text.empty() ? "" : ",") + std::to_string(c);
    return text;
}

// One channel's blocks of the current dwell.
struct CChannelDwell {
    std::vector<NalvorEstimate> m_Est;
    std::vector<double> m_Times;
    bool m_bCompared = false;
};

} // namespace

class CLiveSession::CImpl {
public:
    CImpl(const CLiveArgs& a_Args, const CLivePlan& a_Plan, std::string a_Device)
        : m_Args(a_Args), m_Plan(a_Plan), m_Device(std::move(a_Device)), m_nThreads(ThreadsOf(a_Args.m_nThreads)) {
        for (int c = 0; c < static_cast<int>(a_Args.m_Channels.size()); ++c)
            if (c != a_Args.m_nReference)
                m_Others.push_back(c);
        if (!a_Args.m_bNoCalDb) {
            m_pDb = std::make_unique<nalvor_live::CCalDb>(CalDbPath(a_Args.m_CalDb));
        }
    }

    // Where the calibration in force for each dwell is posted for --aligned.
    void PostTo(CCorrectionBoard* a_pBoard) { m_pBoard = a_pBoard; }
    // Run at the end of the stream, after the last calibration settled.
    void OnEnd(std::function<void()> a_Hook) { m_OnEnd = std::move(a_Hook); }

    // Handles the queue's items until its end; returns the exit code.
    int Consume(CLiveQueue& a_Queue) {
        CEstimatePool pool(m_nThreads, m_Others.size(), [this](const CLiveBlock& a_B, std::size_t a_k) {
            const std::vector<Ipp64fc>& ref = a_B.m_Channels[static_cast<std::size_t>(m_Args.m_nReference)];
            const std::vector<Ipp64fc>& other = a_B.m_Channels[static_cast<std::size_t>(m_Others[a_k])];
            return EstimateSamples(ref.data(), other.data(), m_Plan.m_nBlock);
        });
        // Blocks in flight: enough for every thread to have a channel.
        const std::size_t most = 1 + (m_nThreads + m_Others.size() - 1) / m_Others.size();
        const auto finish = [&] {
            auto [block, est] = pool.Next();
            Block(*block, est);
        };
        for (;;) {
            std::optional<CLiveItem> next = pool.InFlight() > 0 ? a_Queue.TryPop() : a_Queue.Pop();
            if (!next) { // nothing new: the oldest block's lines go out meanwhile
                finish();
                continue;
            }
            CLiveItem& item = *next;
            if (item.m_pBlock) {
                pool.Submit(std::move(item.m_pBlock));
                while (pool.InFlight() > most)
                    finish();
                continue;
            }
            while (pool.InFlight() > 0) // events keep their place among the blocks
                finish();
            const std::string event = item.m_Event.value("event", "");
            const bool dwell = event == "retune" || event == "dwell";
            if (dwell || item.m_bEnd)
                Settle();
            if (item.m_bEnd) {
                if (m_OnEnd && !item.m_pError)
                    m_OnEnd();
                item.m_Event["estimated"] = m_nEstimated;
                EmitLine(item.m_Event);
                if (item.m_pError)
                    std::rethrow_exception(item.m_pError);
                return 0;
            }
            EmitLine(item.m_Event);
            if (dwell)
                BeginDwell(item.m_Event["dwell"].get<std::size_t>(), item.m_Event["frequency"].get<double>());
        }
    }

private:
    nalvor_live::CSettingKey KeyOf(double a_fFrequency) const {
        return {m_Device, ChannelMap(m_Args.m_Channels), a_fFrequency, m_Plan.m_fRate, m_Args.m_fGain};
    }

    void BeginDwell(std::size_t a_nDwell, double a_fFrequency) {
        m_nDwell = a_nDwell;
        m_bPosted = m_bChangeSent = false;
        m_Changes = json::array();
        m_fFrequency = a_fFrequency;
        m_bInDwell = true;
        m_Dwell.assign(m_Others.size(), CChannelDwell{});
        m_InForce = CCorrection{};
        m_InForce.m_nReference = m_Args.m_nReference;
        m_InForce.m_Time.assign(m_Args.m_Channels.size(), 0.0);
        m_InForce.m_Phase.assign(m_Args.m_Channels.size(), 0.0);
        m_InForce.m_Gain.assign(m_Args.m_Channels.size(), 1.0);
        m_nDwellSamples = 0;
        m_nDwellBlocks = 0;
        m_Prior.reset();
        const std::string key = SettingText(a_fFrequency);
        if (m_pDb) {
            try {
                m_Prior = m_pDb->Last(KeyOf(a_fFrequency));
            } catch (const nalvor_live::CCalDbError& e) {
                std::fprintf(stderr, "nalvor: warning: %s; the dwell starts without history\n", e.what());
            }
        } else if (const auto it = m_Seen.find(key); it != m_Seen.end())
            m_Prior = it->second;
        if (m_Prior) {
            m_InForce.m_Source = "history";
            if (m_Prior->m_nId)
                m_InForce.m_nCalibrationId = m_Prior->m_nId;
            for (const nalvor_live::CChannelCal& c : m_Prior->m_Channels) {
                const auto k = static_cast<std::size_t>(c.m_nChannel);
                if (k < m_InForce.m_Time.size()) {
                    m_InForce.m_Time[k] = c.m_fTime;
                    m_InForce.m_Phase[k] = c.m_fPhase;
                    m_InForce.m_Gain[k] = c.m_fGain;
                }
            }
        } else {
            m_InForce.m_Source = "first_block";
        }
        if (m_Prior)
            EmitLine({{"event", "recall"},
                      {"calibration_id", m_Prior->m_nId ? json(m_Prior->m_nId) : json()},
                      {"utc", m_Prior->m_Utc},
                      {"frequency", a_fFrequency},
                      {"blocks", m_Prior->m_nBlocks}});
    }

    std::string SettingText(double a_fFrequency) const {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", a_fFrequency);
        return text;
    }

    void Block(const CLiveBlock& a_B, const std::vector<CBlockEstimate>& a_Est) {
        ++m_nEstimated;
        ++m_nDwellBlocks;
        m_nDwellSamples += m_Plan.m_nBlock;
        double centre = 0;
        NalvorBlockTime(static_cast<std::int64_t>(a_B.m_nStart), static_cast<std::int64_t>(m_Plan.m_nBlock),
                        m_Plan.m_fRate, static_cast<std::int64_t>(m_Plan.m_nHop), &centre);
        json line = {{"event", "block"},
                     {"block", a_B.m_nIndex},
                     {"frequency", a_B.m_fFrequency},
                     {"dwell", a_B.m_nDwell},
                     {"start_sample", a_B.m_nStart},
                     {"start_seconds", static_cast<double>(a_B.m_nStart) / m_Plan.m_fRate},
                     {"samples", m_Plan.m_nBlock},
                     {"reference", m_Args.m_nReference},
                     {"channels", json::array()}};
        std::vector<json> states;
        for (std::size_t k = 0; k < m_Others.size(); ++k) {
            json ch = {{"channel", m_Others[k]},
                       {"device_channel", m_Args.m_Channels[static_cast<std::size_t>(m_Others[k])]}};
            if (!a_Est[k].m_bOk) {
                ch["error"] = a_Est[k].m_Error;
                line["channels"].push_back(ch);
                continue;
            }
            CChannelDwell& d = m_Dwell[k];
            d.m_Est.push_back(a_Est[k].m_Est);
            d.m_Times.push_back(centre);
            ch.update(Describe(a_Est[k].m_Est, Track(d)));
            line["channels"].push_back(ch);
            if (!d.m_bCompared && !(a_Est[k].m_Est.flags & NALVOR_FLAG_CHANGE_WITHIN)) {
                d.m_bCompared = true;
                if (json s = Compare(k, a_Est[k].m_Est); !s.is_null())
                    states.push_back(s);
            }
        }
        EmitLine(line);
        for (const json& s : states)
            EmitLine(s);
        ReportChange();
        PostInForce();
    }

    // Once every channel's first block of the dwell was checked against the
    // recalled calibration: what moved, every channel in one line.
    void ReportChange() {
        if (!m_Prior || m_bChangeSent)
            return;
        for (const CChannelDwell& d : m_Dwell)
            if (!d.m_bCompared)
                return;
        m_bChangeSent = true;
        EmitLine({{"event", "change"},
                  {"calibration_id", m_Prior->m_nId ? json(m_Prior->m_nId) : json()},
                  {"frequency", m_fFrequency},
                  {"dwell", m_nDwell},
                  {"channels", m_Changes}});
    }

    // Once every channel's first block of the dwell was checked: the
    // setting's last calibration (moved by the phase states found), or
    // without one, the first block's estimates.
    void PostInForce() {
        if (!m_pBoard || m_bPosted)
            return;
        for (const CChannelDwell& d : m_Dwell)
            if (!d.m_bCompared)
                return;
        m_bPosted = true;
        m_pBoard->Post(m_nDwell, m_fFrequency, std::make_shared<const CCorrection>(m_InForce));
    }

    NalvorTrackPoint Track(const CChannelDwell& a_D) const {
        const std::size_t n = std::min(a_D.m_Est.size(), kTrackedBlocks), first = a_D.m_Est.size() - n;
        std::vector<NalvorTrackPoint> points(n);
        if (NalvorTrackBlocks(a_D.m_Est.data() + first, a_D.m_Times.data() + first, static_cast<int>(n),
                              points.data()) != 0)
            throw CCliError(std::string("NalvorTrackBlocks: ") + NalvorAnalysisLastError());
        return points.back();
    }

    // The fields of a block of one channel, as track gives them.
    static json Describe(const NalvorEstimate& a_E, const NalvorTrackPoint& a_P) {
        return {{"delay_samples", a_E.time},
                {"phase_rad", a_E.phase},
                {"phase_unwrapped_rad", a_P.phase_unwrapped},
                {"gain", a_E.gain},
                {"delay_std_samples", a_E.time_std},
                {"phase_std_rad", a_E.phase_std},
                {"gain_std", a_E.gain_std},
                {"coherence", a_E.coherence},
                {"phase_jump", a_P.phase_jump != 0},
                {"delay_jump", a_P.delay_jump != 0},
                {"phase_residual_rad", a_P.predicted ? json(a_P.phase_residual) : json()},
                {"delay_residual_samples", a_P.predicted ? json(a_P.delay_residual) : json()},
                {"course", a_P.course},
                {"flags", FlagNames(a_E.flags)}};
    }

    // The first block of a channel in a dwell against the setting's last
    // calibration: the change, and a phase state when the phase moved by a
    // whole fraction of a turn.
    json Compare(std::size_t a_k, const NalvorEstimate& a_E) {
        const int channel = m_Others[a_k];
        const auto at = static_cast<std::size_t>(channel);
        if (!m_Prior) {
            m_InForce.m_Time[at] = a_E.time;
            m_InForce.m_Phase[at] = a_E.phase;
            m_InForce.m_Gain[at] = a_E.gain;
            return nullptr;
        }
        const nalvor_live::CChannelCal* prior = nullptr;
        for (const nalvor_live::CChannelCal& c : m_Prior->m_Channels)
            if (c.m_nChannel == channel)
                prior = &c;
        if (!prior)
            return nullptr;
        if (m_Args.m_nReference >= 0 && prior->m_nChannel == m_Args.m_nReference)
            return nullptr;
        const double change = WrapPhase(a_E.phase - prior->m_fPhase);
        const double spread = std::hypot(a_E.phase_std, prior->m_fPhaseStd);
        const double tolerance = std::max(5 * spread, m_Args.m_fStateTolerance);
        const json base = {{"channel", channel},
                           {"device_channel", m_Args.m_Channels[static_cast<std::size_t>(channel)]},
                           {"frequency", m_fFrequency},
                           {"calibration_id", m_Prior->m_nId ? json(m_Prior->m_nId) : json()},
                           {"change_rad", change},
                           {"std_rad", spread},
                           {"delay_change_samples", a_E.time - prior->m_fTime},
                           {"gain_ratio", a_E.gain / prior->m_fGain}};
        m_Changes.push_back(base);
        if (const std::optional<CPhaseState> s = MatchPhaseState(change, tolerance)) {
            // The path is the calibrated one, its LO in another state.
            m_InForce.m_Phase[at] = WrapPhase(prior->m_fPhase + NALVOR_TWO_PI * s->m_nNumerator / s->m_nDenominator);
            m_InForce.m_Source = "phase_state";
            json e = {{"event", "phase_state"}, {"turns", s->Text()}};
            e.update(base);
            return e;
        }
        if (std::fabs(change) > tolerance) {
            m_InForce.m_Phase[at] = a_E.phase;
            m_InForce.m_Source = "phase_change";
            json e = {{"event", "phase_change"}};
            e.update(base);
            return e;
        }
        return nullptr;
    }

    // The dwell's blocks combined into its calibration, kept and reported.
    void Settle() {
        if (!m_bInDwell)
            return;
        m_bInDwell = false;
        CCalRecord rec;
        rec.m_Utc = nalvor_rec::UtcNow();
        rec.m_Key = KeyOf(m_fFrequency);
        rec.m_nReference = m_Args.m_nReference;
        rec.m_nBlocks = m_nDwellBlocks;
        rec.m_nSamples = m_nDwellSamples;
        for (int c = 0; c < static_cast<int>(m_Args.m_Channels.size()); ++c) {
            nalvor_live::CChannelCal cal;
            cal.m_nChannel = c;
            cal.m_nDeviceChannel = static_cast<int>(m_Args.m_Channels[static_cast<std::size_t>(c)]);
            if (c != m_Args.m_nReference && !Combine(c, cal))
                return; // a channel without any estimate: nothing to settle on
            rec.m_Channels.push_back(cal);
        }
        json line = {{"event", "calibration"},
                     {"id", nullptr},
                     {"frequency", m_fFrequency},
                     {"blocks", rec.m_nBlocks},
                     {"utc", rec.m_Utc},
                     {"channels", nalvor_live::DescribeChannels(rec.m_Channels, nalvor_live::ECalFields::kSettled)}};
        if (m_pDb) {
            try {
                rec.m_nId = m_pDb->Insert(rec);
                line["id"] = rec.m_nId;
            } catch (const nalvor_live::CCalDbError& e) {
                // A full disk or a locked database costs this calibration,
                // not the run: the history keeps what it had.
                std::fprintf(stderr, "nalvor: warning: %s; calibration not kept\n", e.what());
            }
        }
        m_Seen[SettingText(m_fFrequency)] = rec;
        EmitLine(line);
        if (m_pBoard) {
            CCorrection settled = m_InForce;
            settled.m_Source = "history";
            settled.m_nCalibrationId.reset();
            if (rec.m_nId)
                settled.m_nCalibrationId = rec.m_nId;
            for (const nalvor_live::CChannelCal& c : rec.m_Channels) {
                const auto k = static_cast<std::size_t>(c.m_nChannel);
                settled.m_Time[k] = c.m_fTime;
                settled.m_Phase[k] = c.m_fPhase;
                settled.m_Gain[k] = c.m_fGain;
            }
            // For a later dwell on this frequency that ends before the
            // estimator checks it; this dwell's own samples are written.
            m_pBoard->PostFallback(m_fFrequency, std::make_shared<const CCorrection>(settled));
        }
    }

    // The blocks of the dwell's last course: after a jump (a phase state the
    // LO fell into by itself, say) the path is the one after it, and
    // averaging across the jump would give neither.
    static std::vector<NalvorEstimate> LastCourse(const CChannelDwell& a_D) {
        if (a_D.m_Est.empty())
            return {};
        std::vector<NalvorTrackPoint> points(a_D.m_Est.size());
        if (NalvorTrackBlocks(a_D.m_Est.data(), a_D.m_Times.data(), static_cast<int>(points.size()), points.data()) !=
            0)
            throw CCliError(std::string("NalvorTrackBlocks: ") + NalvorAnalysisLastError());
        std::vector<NalvorEstimate> last;
        // A block the path changed within holds neither path.
        for (std::size_t i = 0; i < points.size(); ++i)
            if (points[i].course == points.back().course && !(a_D.m_Est[i].flags & NALVOR_FLAG_CHANGE_WITHIN))
                last.push_back(a_D.m_Est[i]);
        return last;
    }

    bool Combine(int a_nChannel, nalvor_live::CChannelCal& a_Cal) const {
        const std::size_t k =
            static_cast<std::size_t>(std::find(m_Others.begin(), m_Others.end(), a_nChannel) - m_Others.begin());
        const std::vector<NalvorEstimate> est = LastCourse(m_Dwell[k]);
        if (est.empty())
            return false;
        NalvorEstimate all{};
        if (NalvorCombineEstimates(est.data(), static_cast<int>(est.size()), &all) != 0)
            return false;
        a_Cal.m_fTime = all.time;
        a_Cal.m_fPhase = all.phase;
        a_Cal.m_fGain = all.gain;
        a_Cal.m_fTimeStd = all.time_std;
        a_Cal.m_fPhaseStd = all.phase_std;
        a_Cal.m_fGainStd = all.gain_std;
        a_Cal.m_fCoherence = all.coherence;
        a_Cal.m_nBlocks = static_cast<int>(est.size());
        return true;
    }

    const CLiveArgs& m_Args;
    CLivePlan m_Plan;
    std::string m_Device;
    unsigned m_nThreads;
    std::vector<int> m_Others;
    std::unique_ptr<nalvor_live::CCalDb> m_pDb;
    std::map<std::string, CCalRecord> m_Seen; // without a database
    std::optional<CCalRecord> m_Prior;
    CCorrectionBoard* m_pBoard = nullptr;
    std::function<void()> m_OnEnd;
    CCorrection m_InForce;
    std::size_t m_nDwell = 0;
    bool m_bPosted = false, m_bChangeSent = false;
    json m_Changes = json::array(); // of the dwell's first blocks against the recalled calibration
    std::vector<CChannelDwell> m_Dwell;
    double m_fFrequency = 0;
    bool m_bInDwell = false;
    int m_nDwellBlocks = 0;
    std::uint64_t m_nDwellSamples = 0, m_nEstimated = 0;
};

CLiveSession::CLiveSession(const CLiveArgs& a_Args, const CLivePlan& a_Plan, std::string a_Device)
    : m_pImpl(std::make_unique<CImpl>(a_Args, a_Plan, std::move(a_Device))) {}

CLiveSession::~CLiveSession() = default;

void CLiveSession::PostTo(CCorrectionBoard* a_pBoard) { m_pImpl->PostTo(a_pBoard); }

void CLiveSession::OnEnd(std::function<void()> a_Hook) { m_pImpl->OnEnd(std::move(a_Hook)); }

int CLiveSession::Consume(CLiveQueue& a_Queue) { return m_pImpl->Consume(a_Queue); }

} // namespace nalvor_cli
