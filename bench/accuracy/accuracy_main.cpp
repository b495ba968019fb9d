// nalvor-accuracy: Monte Carlo accuracy study of the estimator and the
// corrector. Writes one CSV per table into the output folder; the plots and
// the summary are made from them by plot_accuracy.py.
//
// Usage: nalvor-accuracy [--quick | --smoke] [--out DIR] [--threads N] [--seed S] [--only TABLE]
#include "drift_study.h"
#include "estimator_study.h"
#include "refined_study.h"
#include "shifter_study.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct SOptions {
    std::string m_Mode = "full";
    std::string m_Out = "docs/accuracy";
    unsigned m_nThreads = 0;
    std::uint64_t m_nSeed = 20260101;
    std::string m_Only; // run only the tables whose file name starts with this
};

bool ParseArgs(int a_nArgc, char** a_ppArgv, SOptions& a_Opt) {
    for (int i = 1; i < a_nArgc; ++i) {
        const std::string arg = a_ppArgv[i];
        const bool bValue = i + 1 < a_nArgc;
        if (arg == "--quick" || arg == "--smoke" || arg == "--full")
            a_Opt.m_Mode = arg.substr(2);
        else if (arg == "--out" && bValue)
            a_Opt.m_Out = a_ppArgv[++i];
        else if (arg == "--threads" && bValue)
            a_Opt.m_nThreads = static_cast<unsigned>(std::strtoul(a_ppArgv[++i], nullptr, 10));
        else if (arg == "--only" && bValue)
            a_Opt.m_Only = a_ppArgv[++i];
        else if (arg == "--seed" && bValue)
            a_Opt.m_nSeed = std::strtoull(a_ppArgv[++i], nullptr, 10);
        else
            return false;
    }
    if (a_Opt.m_nThreads == 0)
        a_Opt.m_nThreads = std::max(1u, std::thread::hardware_concurrency());
    return true;
}

// Trials give a std to about 7 % (100) and a bias to a fraction of the std.
void MakePlans(const SOptions& a_Opt, nvacc::SEstimatorPlan& a_Est, nvacc::SShifterPlan& a_Shift,
               nvacc::SRefinedPlan& a_Ref, nvacc::SDriftPlan& a_Drift) {
    a_Est.m_nSeed = a_Shift.m_nSeed = a_Ref.m_nSeed = a_Drift.m_nSeed = a_Opt.m_nSeed;
    a_Est.m_nThreads = a_Shift.m_nThreads = a_Ref.m_nThreads = a_Drift.m_nThreads = a_Opt.m_nThreads;
    if (a_Opt.m_Mode == "full") {
        a_Ref.m_Lengths = {4096, 16384, 65536, 1 << 20};
        a_Ref.m_Trials = {200, 200, 100, 20};
        a_Est.m_Lengths = {1024, 16384, 65536, 1 << 20};
        a_Est.m_Trials = {100, 100, 100, 100};
        a_Est.m_FracLengths = {1024, 16384, 65536};
    } else if (a_Opt.m_Mode == "quick") {
        a_Ref.m_Lengths = {4096, 16384};
        a_Ref.m_Trials = {100, 30};
        a_Est.m_Lengths = {1024, 16384};
        a_Est.m_Trials = {100, 30};
        a_Est.m_FracLengths = {1024};
        a_Est.m_nFracTrials = 16;
        a_Est.m_nEdgeTrials = 16;
        a_Shift.m_nSignals = 2;
        a_Drift.m_nOffsetTrials = 30;
        a_Drift.m_nTrackTrials = 60;
    } else { // smoke: every path once, in a second or two
        a_Ref.m_Lengths = {1024};
        a_Ref.m_Trials = {4};
        a_Ref.m_SnrDb = {0, 60};
        a_Est.m_Lengths = {1024};
        a_Est.m_Trials = {4};
        a_Est.m_SnrDb = {0, 30, 60};
        a_Est.m_FracLengths = {1024};
        a_Est.m_nFracTrials = 2;
        a_Est.m_nEdgeTrials = 2;
        a_Shift.m_nLength = 1024;
        a_Shift.m_nSignals = 1;
        a_Shift.m_nSteps = 16;
        a_Drift.m_nLength = 4096;
        a_Drift.m_nOffsetTrials = 2;
        a_Drift.m_SnrDb = {40};
        a_Drift.m_nBlocks = 4;
        a_Drift.m_nBlock = 1024;
        a_Drift.m_nTrackTrials = 2;
    }
}

template <class F> bool WriteTable(const SOptions& a_Opt, const std::string& a_Name, const F& a_Fn) {
    if (a_Name.compare(0, a_Opt.m_Only.size(), a_Opt.m_Only) != 0)
        return true;
    const std::string path = a_Opt.m_Out + "/" + a_Name;
    std::FILE* pFile = std::fopen(path.c_str(), "w");
    if (!pFile) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    const auto t0 = std::chrono::steady_clock::now();
    a_Fn(pFile);
    const bool bOk = std::fclose(pFile) == 0;
    const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
    std::printf("%-40s %7.1f s\n", path.c_str(), dt.count());
    std::fflush(stdout);
    return bOk;
}

} // namespace

int main(int a_nArgc, char** a_ppArgv) {
    SOptions opt;
    if (!ParseArgs(a_nArgc, a_ppArgv, opt)) {
        std::fprintf(stderr, "usage: %s [--quick | --smoke] [--out DIR] [--threads N] [--seed S] [--only TABLE]\n",
                     a_ppArgv[0]);
        return 2;
    }
    nvacc::SEstimatorPlan est;
    nvacc::SShifterPlan shift;
    nvacc::SRefinedPlan ref;
    nvacc::SDriftPlan drift;
    MakePlans(opt, est, shift, ref, drift);
    std::printf("accuracy study: %s mode, seed %llu, %u threads\n", opt.m_Mode.c_str(),
                static_cast<unsigned long long>(opt.m_nSeed), opt.m_nThreads);
    bool bOk = WriteTable(opt, "shifter.csv", [&](std::FILE* f) { nvacc::RunShifterTable(shift, f); });
    bOk = bOk && WriteTable(opt, "delay_fraction.csv", [&](std::FILE* f) { nvacc::RunFractionTable(est, f); });
    bOk = bOk && WriteTable(opt, "delay_edge.csv", [&](std::FILE* f) { nvacc::RunEdgeTable(est, f); });
    bOk = bOk && WriteTable(opt, "estimator_snr.csv", [&](std::FILE* f) { nvacc::RunSnrTable(est, f); });
    bOk = bOk && WriteTable(opt, "refined_edge.csv", [&](std::FILE* f) { nvacc::RunRefinedEdgeTable(ref, f); });
    bOk = bOk && WriteTable(opt, "refined_snr.csv", [&](std::FILE* f) { nvacc::RunRefinedTable(ref, f); });
    bOk = bOk && WriteTable(opt, "offset.csv", [&](std::FILE* f) { nvacc::RunOffsetTable(drift, f); });
    bOk = bOk && WriteTable(opt, "overlap_track.csv", [&](std::FILE* f) { nvacc::RunOverlapTable(drift, f); });
    return bOk ? 0 : 1;
}
