// Runs one piece of work on several threads at once.
#ifndef NALVOR_TESTS_THREADS_H
#define NALVOR_TESTS_THREADS_H

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace nvtest {

// Runs a_Work(t) for t = 0 .. a_nThreads - 1 on threads of their own, all at
// once, and expects every run to return true. A run that fails reports
// through its return value: gtest's assertions are not made from the workers.
template <class Work> void ExpectAllThreadsSucceed(int a_nThreads, const Work& a_Work) {
    std::vector<char> ok(static_cast<std::size_t>(a_nThreads), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < a_nThreads; ++t)
        threads.emplace_back([&ok, &a_Work, t] { ok[static_cast<std::size_t>(t)] = a_Work(t); });
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < a_nThreads; ++t) {
        SCOPED_TRACE(testing::Message() << "thread " << t);
        EXPECT_TRUE(ok[static_cast<std::size_t>(t)]);
    }
}

} // namespace nvtest

#endif
