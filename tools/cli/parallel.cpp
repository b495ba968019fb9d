#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace nalvor_cli {

void ParallelFor(std::size_t a_n, unsigned a_nThreads, const std::function<void(std::size_t)>& a_Task) {
    std::vector<std::exception_ptr> errors(a_n);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < a_n; i = next++) {
            try {
                a_Task(i);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    const std::size_t threads = std::min<std::size_t>(std::max(1u, a_nThreads), a_n);
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

unsigned DefaultThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

} // namespace nalvor_cli
