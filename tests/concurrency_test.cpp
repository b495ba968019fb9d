// Several host threads calling every export at once, each on data of its own:
// every result must equal, bit for bit, the same call made alone, and the byte
// counter must come back to where it was. Run under ThreadSanitizer by
// scripts/test-sanitizers.sh.
#include "export_calls.h"
#include "siglib/alloc_counters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using nvtest::CallOutputs;
using nvtest::ExportCall;

constexpr int kThreads = 8;
constexpr int kRounds = 6;

struct ThreadWork {
    std::vector<ExportCall> m_Calls;
    std::vector<CallOutputs> m_Alone; // each call's result made alone
    std::vector<std::string> m_Mismatches;
};

// Runs every call of a_Work kRounds times, starting at a different call each
// round so that threads overlap on different exports, and records mismatches.
void RunRounds(ThreadWork& a_Work, const std::atomic<bool>& a_bGo) {
    while (!a_bGo.load())
        std::this_thread::yield();
    const std::size_t nCalls = a_Work.m_Calls.size();
    for (int r = 0; r < kRounds; ++r)
        for (std::size_t i = 0; i < nCalls; ++i) {
            const std::size_t c = (i + static_cast<std::size_t>(r)) % nCalls;
            CallOutputs out(a_Work.m_Calls[c].m_nSamples);
            const int nStatus = a_Work.m_Calls[c].m_Run(out);
            if (nStatus != 0 || !nvtest::SameOutputs(out, a_Work.m_Alone[c]))
                a_Work.m_Mismatches.push_back(a_Work.m_Calls[c].m_Name + " in round " + std::to_string(r));
        }
}

TEST(Concurrency, CallsFromManyThreadsMatchTheSameCallsMadeAlone) {
    std::vector<ThreadWork> work(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // Lengths differ between threads, so the transforms differ too.
        work[t].m_Calls = nvtest::RepresentativeCalls(100u + static_cast<std::uint32_t>(t), 96 + 13 * t);
        for (const ExportCall& call : work[t].m_Calls) {
            SCOPED_TRACE(testing::Message() << "thread " << t << ", " << call.m_Name << " alone");
            work[t].m_Alone.emplace_back(call.m_nSamples);
            EXPECT_EQ(call.m_Run(work[t].m_Alone.back()), 0);
        }
    }
    const int nBefore = VexSigLib::g_nBytesInUse;
    std::atomic<bool> bGo{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(RunRounds, std::ref(work[t]), std::cref(bGo));
    bGo.store(true);
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        for (const std::string& m : work[t].m_Mismatches)
            ADD_FAILURE() << "thread " << t << ": " << m;
    EXPECT_EQ(VexSigLib::g_nBytesInUse, nBefore);
}

} // namespace
