// live: every channel of a running receiver against the reference, block by
// block, as track does it on a recording (NalvorEstimateRefined per block,
// NalvorTrackBlocks along each dwell), with the events of the stream between
// the blocks. A reader thread (live_reader.h) feeds the estimator
// (live_session.h) through a bounded queue. Each dwell on a frequency ends in
// a calibration (the dwell's blocks combined), kept in the calibration
// history; a dwell on a setting seen before starts from its last calibration
// and reports the change, and a phase moved by a whole fraction of a turn as
// a phase state.
#include "cal_db.h"
#include "cli_error.h"
#include "device_stream.h"
#include "live_aligned.h"
#include "live_commands.h"
#include "live_output.h"
#include "live_reader.h"
#include "live_session.h"
#include "options.h"
#include "serve_command.h"

#include "nalvor_analysis.h"
#include "nalvor_recording.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

namespace nalvor_cli {
namespace {

using nlohmann::json;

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

CLivePlan PlanOf(const CLiveArgs& a_Args, double a_fRate) {
    if (a_Args.m_Frequencies.empty())
        throw CCliError("--freq needs at least one frequency");
    // The blocks follow the rule every door shares: whole blocks every hop,
    // as the analysis layer lays them over a recording of one.
    CheckLeastBlock(a_Args.m_nBlock, "");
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

std::vector<double> ParseFrequencies(const std::string& a_Text) {
    std::vector<double> out;
    std::size_t from = 0;
    while (from <= a_Text.size()) {
        const std::size_t comma = std::min(a_Text.find(',', from), a_Text.size());
        const std::string item = a_Text.substr(from, comma - from);
        std::size_t used = 0;
        double f = 0;
        try {
            f = std::stod(item, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (item.empty() || used != item.size() || !std::isfinite(f) || f < 0)
            throw CLI::ValidationError("--freq", "'" + item + "' is not a frequency in Hz");
        out.push_back(f);
        from = comma + 1;
    }
    return out;
}

} // namespace

CLI::App* DeclareLive(CLI::App& a_App, CLiveArgs& a) {
    CLI::App* cmd = a_App.add_subcommand("live", "track every channel of a running SoapySDR receiver, block by block");
    cmd->add_option("--device", a.m_Device, "SoapySDR device arguments, e.g. driver=nalvorsim,channels=4")->required();
    cmd->add_option("--channels", a.m_Channels, "device channels to stream, comma-separated (default 0,1)")
        ->delimiter(',');
    cmd->add_option("--rate", a.m_fRate, "sample rate, Hz")->required();
    cmd->add_option_function<std::string>(
           "--freq", [&a](const std::string& a_Text) { a.m_Frequencies = ParseFrequencies(a_Text); },
           "centre frequency, Hz; several (comma-separated) are visited in turn with --dwell")
        ->required();
    cmd->add_option("--gain", a.m_fGain, "gain of every channel, dB (default: the device's)");
    cmd->add_option("--dwell", a.m_fDwell, "seconds on each frequency");
    AddBlocking(cmd, a.m_nBlock, a.m_nHop);
    CLI::Option* duration = cmd->add_option("--duration", a.m_fDuration, "seconds of stream to read");
    cmd->add_option("--blocks", a.m_nBlocks, "blocks to lay (estimated or skipped)")->excludes(duration);
    cmd->add_option("--reference", a.m_nReference, "position in --channels of the reference (default 0)");
    cmd->add_option("--settle", a.m_fSettle,
                    "seconds dropped after every retune, beyond what the device reports as settling");
    cmd->add_option("--state-tolerance", a.m_fStateTolerance,
                    "rad within which a phase change counts as a whole fraction of a turn (default 0.1)");
    CLI::Option* db = AddCalDb(cmd, a.m_CalDb);
    cmd->add_flag("--no-cal-db", a.m_bNoCalDb, "keep no calibration history")->excludes(db);
    cmd->add_option("--aligned", a.m_Aligned,
                    "write the stream corrected with the calibration in force: SigMF (NAME.sigmf-meta, a capture "
                    "per dwell), raw cf32 frames (any other name, a FIFO, or - for standard output)");
    cmd->add_option("--raw", a.m_Raw, "write the stream as read, like --aligned");
    AddThreads(cmd, a.m_nThreads);
    cmd->add_option("--queue", a.m_nQueue, "blocks that may wait for the estimator (default 8)");
    AddJson(cmd, a.m_bJson, "print one JSON object a line");
    cmd->add_flag("--wait", a.m_bWait,
                  "let the reader wait for the estimator instead of skipping blocks: for a source that can wait (the "
                  "simulated receiver unpaced, a replay); a receiver then overflows");
    cmd->add_option("--serve", a.m_Serve,
                    "serve the drift page of the run at HOST:PORT (127.0.0.1:8080 stays on this machine; see nalvor "
                    "serve)");
    AddToken(cmd, a.m_Token,
             "with --serve: require this token of every request (needed off loopback); alone: a random one");
    return cmd;
}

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
    std::optional<CLineSubscription> toPage; // after the page: unsubscribed before the page goes
    if (!a_Args.m_Serve.empty()) {
        const std::string db = a_Args.m_bNoCalDb ? std::string() : CalDbPath(a_Args.m_CalDb);
        page = StartLivePage(a_Args.m_Serve, a_Args.m_Token, db);
        toPage.emplace([p = page.get()](const json& a_Line) { p->Line(a_Line); });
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
