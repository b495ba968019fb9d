// A few threads that run the channels of one work() call side by side: each
// channel of align_cc is independent, and one core alone cannot shift many
// channels at the rate GNU Radio moves a single one.
#ifndef INCLUDED_NALVOR_WORKER_POOL_H
#define INCLUDED_NALVOR_WORKER_POOL_H

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace gr {
namespace nalvor {

class worker_pool {
public:
    // a_nThreads threads besides the caller's.
    explicit worker_pool(unsigned a_nThreads);
    ~worker_pool();
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    // Runs a_Task(i) for every i below a_nCount, on the pool and the calling
    // thread, and returns when all are done; rethrows the first exception.
    void run(std::size_t a_nCount, const std::function<void(std::size_t)>& a_Task);

private:
    void serve();
    // Takes tasks of the current round until none is left.
    void drain(std::unique_lock<std::mutex>& a_Lock);

    std::mutex d_Lock;
    std::condition_variable d_Start, d_Done;
    const std::function<void(std::size_t)>* d_pTask = nullptr;
    std::size_t d_nNext = 0, d_nCount = 0, d_nBusy = 0;
    unsigned long d_nRound = 0;
    bool d_bStop = false;
    std::exception_ptr d_Error;
    std::vector<std::thread> d_Threads;
};

} // namespace nalvor
} // namespace gr

#endif
