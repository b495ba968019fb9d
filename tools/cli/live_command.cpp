// live: every channel of a running receiver against the reference, block by
// block, as track does it on a recording (NalvorEstimateRefined per block,
// NalvorTrackBlocks along each dwell), with the events of the stream between
// the blocks. A reader thread (live_reader.h) feeds the estimator through a
// bounded queue. Each dwell on a frequency ends in a calibration (the dwell's
// blocks combined), kept in the calibration history; a dwell on a setting
// seen before starts from its last calibration and reports the change, and
// a phase moved by a whole fraction of a turn as a phase state.
#include "array_commands.h"
#include "block_estimate.h"
#include "cal_db.h"
#include "cli_error.h"
#include "device_stream.h"
#include "live_aligned.h"
#include "live_commands.h"
#include "serve_command.h"
#include "live_output.h"
#include "live_pool.h"
#include "live_reader.h"
#include "parallel.h"
#include "path_estimate.h"
#include "phase_state.h"

#include "nalvor_recording.hpp"
#include "nalvor_analysis.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <functional>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

namespace nalvor_cli {
namespace {

using nalvor_live::CCalRecord;
using nlohmann::json;

// Blocks of a dwell that NalvorTrackBlocks sees: its predictions use the 8
// before a block, so more only numbers the courses from further back.
constexpr std::size_t kTrackedBlocks = 512;
constexpr double kTwoPi = 6.28318530717958647692;
// What the blocks waiting for the estimator may hold.
constexpr std::uint64_t kQueueBytes = std::uint64_t{512} << 20;

std::atomic<bool> g_bStop{false};

// The handlers before ours (the recording library's, which remove the
// unfinished outputs and end the process): a second signal goes to them.
using CHandler = void (*)(int);
CHandler g_pBeforeInt = SIG_DFL, g_pBeforeTerm = SIG_DFL;

extern "C" void OnStopSignal(int a_nSignal) {
    g_bStop = true;
    std::signal(a_nSignal, a_nSignal == SIGINT ? g_pBeforeInt : g_pBeforeTerm);
}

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

class CLiveSession {
public:
    CLiveSession(const CLiveArgs& a_Args, const CLivePlan& a_Plan, std::string a_Device)
        : m_Args(a_Args), m_Plan(a_Plan), m_Device(std::move(a_Device)), m_nThreads(ThreadsOf(a_Args.m_nThreads)) {
        for (int c = 0; c < static_cast<int>(a_Args.m_Channels.size()); ++c)
            if (c != a_Args.m_nReference)
                m_Others.push_back(c);
        if (!a_Args.m_bNoCalDb) {
            const std::string path = a_Args.m_CalDb.empty() ? nalvor_live::CCalDb::DefaultPath() : a_Args.m_CalDb;
            m_pDb = std::make_unique<nalvor_live::CCalDb>(path);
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
            m_InForce.m_Phase[at] = WrapPhase(prior->m_fPhase + kTwoPi * s->m_nNumerator / s->m_nDenominator);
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
        json line = {{"event", "calibration"},  {"id", nullptr},    {"frequency", m_fFrequency},
                     {"blocks", rec.m_nBlocks}, {"utc", rec.m_Utc}, {"channels", json::array()}};
        for (const nalvor_live::CChannelCal& c : rec.m_Channels)
            line["channels"].push_back({{"channel", c.m_nChannel},
                                        {"delay_samples", c.m_fTime},
                                        {"phase_rad", c.m_fPhase},
                                        {"gain", c.m_fGain},
                                        {"delay_std_samples", c.m_fTimeStd},
                                        {"phase_std_rad", c.m_fPhaseStd},
                                        {"gain_std", c.m_fGainStd},
                                        {"coherence", c.m_fCoherence}});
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

CLivePlan PlanOf(const CLiveArgs& a_Args, double a_fRate) {
    if (a_Args.m_Frequencies.empty())
        throw CCliError("--freq needs at least one frequency");
    // The blocks follow the rule every door shares: whole blocks every hop,
    // as the analysis layer lays them over a recording of one.
    if (a_Args.m_nBlock < NALVOR_LEAST_BLOCK)
        throw CCliError("--block " + std::to_string(a_Args.m_nBlock) + " is below " +
                        std::to_string(NALVOR_LEAST_BLOCK) +
                        " samples, the shortest block the estimate measures its coherence and stds on");
    std::int64_t laid = 0;
    if (NalvorLayBlocks(a_Args.m_nBlock, a_Args.m_nBlock, a_Args.m_nHop.value_or(a_Args.m_nBlock), a_fRate, nullptr, 0,
                        &laid) != 0)
        throw CCliError("--block " + std::to_string(a_Args.m_nBlock) +
                        (a_Args.m_nHop ? ", --hop " + std::to_string(*a_Args.m_nHop) : std::string()) + ": " +
                        NalvorAnalysisLastError());
    if (a_Args.m_Channels.size() < 2)
        throw CCliError("--channels needs at least two channels");
    for (std::size_t i = 0; i < a_Args.m_Channels.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (a_Args.m_Channels[i] == a_Args.m_Channels[j])
                throw CCliError("--channels names channel " + std::to_string(a_Args.m_Channels[i]) + " twice");
    if (!a_Args.m_Aligned.empty() && a_Args.m_Aligned == a_Args.m_Raw)
        throw CCliError("--aligned and --raw name the same output");
    if (a_Args.m_nReference < 0 || a_Args.m_nReference >= static_cast<int>(a_Args.m_Channels.size()))
        throw CCliError("--reference must be a position in --channels (0 to " +
                        std::to_string(a_Args.m_Channels.size() - 1) + ")");
    if (a_Args.m_fDwell && !(*a_Args.m_fDwell > 0))
        throw CCliError("--dwell must be positive");
    if (a_Args.m_fDwell && static_cast<double>(a_Args.m_nBlock) > *a_Args.m_fDwell * a_fRate)
        throw CCliError("--dwell is shorter than one --block");
    if (a_Args.m_Frequencies.size() > 1 && !a_Args.m_fDwell)
        throw CCliError("several frequencies need --dwell");
    if (!a_Args.m_fDuration && !a_Args.m_nBlocks)
        throw CCliError("give --duration or --blocks");
    if (a_Args.m_fDuration && !(*a_Args.m_fDuration > 0))
        throw CCliError("--duration must be positive");
    if (a_Args.m_nBlocks && *a_Args.m_nBlocks < 1)
        throw CCliError("--blocks must be at least 1");
    if (a_Args.m_nQueue < 1)
        throw CCliError("--queue must be at least 1");
    if (!(a_Args.m_fSettle >= 0))
        throw CCliError("--settle must not be negative");
    CLivePlan p;
    p.m_Frequencies = a_Args.m_Frequencies;
    p.m_fRate = a_fRate;
    p.m_fDwell = a_Args.m_fDwell;
    p.m_nBlock = static_cast<std::uint64_t>(a_Args.m_nBlock);
    p.m_nHop = static_cast<std::uint64_t>(a_Args.m_nHop.value_or(a_Args.m_nBlock));
    if (a_Args.m_fDuration)
        p.m_nSamples = static_cast<std::uint64_t>(std::llround(*a_Args.m_fDuration * a_fRate));
    if (a_Args.m_nBlocks)
        p.m_nBlocks = static_cast<std::uint64_t>(*a_Args.m_nBlocks);
    p.m_nSettle = static_cast<std::uint64_t>(std::llround(a_Args.m_fSettle * a_fRate));
    p.m_nChannels = a_Args.m_Channels.size();
    p.m_bWait = a_Args.m_bWait;
    return p;
}

// Blocks waiting for the estimator, at most what kQueueBytes holds: a long
// block on many channels queues fewer.
std::size_t QueueOf(const CLiveArgs& a_Args, const CLivePlan& a_Plan) {
    const std::uint64_t bytes = a_Plan.m_nBlock * a_Plan.m_nChannels * sizeof(Ipp64fc);
    const auto fits = static_cast<std::size_t>(std::max<std::uint64_t>(kQueueBytes / bytes, 1));
    const auto wanted = static_cast<std::size_t>(a_Args.m_nQueue);
    if (fits < wanted)
        std::fprintf(stderr,
                     "nalvor: note: --queue %zu blocks of %llu samples on %zu channels would take %llu MiB; %zu "
                     "are queued at most\n",
                     wanted, static_cast<unsigned long long>(a_Plan.m_nBlock), a_Plan.m_nChannels,
                     static_cast<unsigned long long>(bytes * wanted >> 20), fits);
    return std::min(fits, wanted);
}

} // namespace

int RunLive(const CLiveArgs& a_Args) {
    if (!(a_Args.m_fRate > 0))
        throw CCliError("--rate must be positive");
    SetLineFormat(a_Args.m_bJson);
    if (a_Args.m_Raw == "-" || a_Args.m_Aligned == "-")
        SetLineFile(stderr);        // the samples take standard output
    PlanOf(a_Args, a_Args.m_fRate); // refuses bad arguments before the device is opened
    nalvor_live::CReceiver receiver(a_Args.m_Device);
    const double rate = receiver.Configure(a_Args.m_Channels, a_Args.m_fRate, a_Args.m_fGain);
    const CLivePlan plan = PlanOf(a_Args, rate);
    CLiveSession session(a_Args, plan, receiver.Identity());
    std::unique_ptr<CLivePage> page;
    if (!a_Args.m_Serve.empty()) {
        const std::string db = a_Args.m_bNoCalDb        ? std::string()
                               : a_Args.m_CalDb.empty() ? nalvor_live::CCalDb::DefaultPath()
                                                        : a_Args.m_CalDb;
        page = StartLivePage(a_Args.m_Serve, a_Args.m_Token, db);
        SubscribeLines([p = page.get()](const json& a_Line) { p->Line(a_Line); });
        std::fprintf(stderr, "nalvor: serving the run's page at %s\n", page->Url().c_str());
    }
    EmitLine({{"event", "start"},
              {"device", receiver.Identity()},
              {"channels", a_Args.m_Channels},
              {"reference", a_Args.m_nReference},
              {"sample_rate", rate},
              {"frequencies", a_Args.m_Frequencies},
              {"gain", a_Args.m_fGain ? json(*a_Args.m_fGain) : json()},
              {"block", plan.m_nBlock},
              {"hop", plan.m_nHop}});
    g_bStop = false;
    g_pBeforeInt = std::signal(SIGINT, OnStopSignal);
    g_pBeforeTerm = std::signal(SIGTERM, OnStopSignal);
    if (g_pBeforeInt == SIG_IGN) // ignored when we started (nohup): left so
        std::signal(SIGINT, SIG_IGN);
    if (g_pBeforeTerm == SIG_IGN)
        std::signal(SIGTERM, SIG_IGN);
    CLiveQueue queue(QueueOf(a_Args, plan));
    CLiveReader reader(receiver, plan, queue, g_bStop);
    const int channels = static_cast<int>(a_Args.m_Channels.size());
    std::unique_ptr<CStreamOutput> raw, aligned;
    CCorrectionBoard board;
    std::unique_ptr<CAligner> aligner;
    if (!a_Args.m_Raw.empty())
        raw = std::make_unique<CStreamOutput>(a_Args.m_Raw, channels, rate,
                                              "nalvor live: " + receiver.Identity() + ", samples as read");
    if (!a_Args.m_Aligned.empty()) {
        aligned = std::make_unique<CStreamOutput>(a_Args.m_Aligned, channels, rate,
                                                  "nalvor live: " + receiver.Identity() + ", aligned to channel " +
                                                      std::to_string(a_Args.m_nReference));
        aligner = std::make_unique<CAligner>(
            *aligned, board, channels, static_cast<std::uint64_t>(std::llround(2.0 * rate)), [&queue](json a_Line) {
                queue.Push(CLiveItem{nullptr, std::move(a_Line), false, nullptr});
            });
        session.PostTo(&board);
        // At the end the reader is done with the aligner and the estimator
        // has posted all it will: what still waits is written, its lines
        // before the end line.
        session.OnEnd([&aligner] {
            aligner->EmitWith([](json a_Line) { EmitLine(a_Line); });
            aligner->Finish();
        });
    }
    reader.WriteTo(raw.get(), aligner.get());
    std::thread reading([&reader] { reader.Run(); });
    int code = 1;
    try {
        code = session.Consume(queue);
    } catch (...) {
        g_bStop = true;
        queue.Close();
        reading.join();
        throw;
    }
    reading.join();
    for (CStreamOutput* out : {raw.get(), aligned.get()})
        if (out)
            out->Commit();
    return code;
}

} // namespace nalvor_cli
