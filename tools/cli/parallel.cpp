#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace nalvor_cli {

void ParallelForWorkers(std::size_t a_n, unsigned a_nThreads,
                        const std::function<void(std::size_t, unsigned)>& a_Task) {
    std::vector<std::exception_ptr> errors(a_n);
    std::atomic<std::size_t> next{0};
    auto work = [&](unsigned a_nWorker) {
        for (std::size_t i = next++; i < a_n; i = next++) {
            try {
                a_Task(i, a_nWorker);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    const auto threads = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, a_nThreads), a_n));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work, t);
    work(0);
    for (std::thread& t : pool)
        t.join();
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

void ParallelFor(std::size_t a_n, unsigned a_nThreads, const std::function<void(std::size_t)>& a_Task) {
    ParallelForWorkers(a_n, a_nThreads, [&](std::size_t a_i, unsigned) { a_Task(a_i); });
}

unsigned DefaultThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

} // namespace nalvor_cli
