#include "worker_pool.h"

namespace gr {
namespace nalvor {

worker_pool::worker_pool(unsigned a_nThreads) {
    for (unsigned i = 0; i < a_nThreads; ++i)
        d_Threads.emplace_back([this] { serve(); });
}

worker_pool::~worker_pool() {
    {
        const std::lock_guard<std::mutex> lock(d_Lock);
        d_bStop = true;
    }
    d_Start.notify_all();
    for (std::thread& t : d_Threads)
        t.join();
}

void worker_pool::drain(std::unique_lock<std::mutex>& a_Lock) {
    while (d_nNext < d_nCount) {
        const std::size_t i = d_nNext++;
        ++d_nBusy;
        a_Lock.unlock();
        try {
            (*d_pTask)(i);
        } catch (...) {
            a_Lock.lock();
            if (!d_Error)
                d_Error = std::current_exception();
            a_Lock.unlock();
        }
        a_Lock.lock();
        --d_nBusy;
    }
    if (d_nBusy == 0)
        d_Done.notify_all();
}

void worker_pool::serve() {
    std::unique_lock<std::mutex> lock(d_Lock);
    unsigned long seen = 0;
    for (;;) {
        d_Start.wait(lock, [&] { return d_bStop || d_nRound != seen; });
        if (d_bStop)
            return;
        seen = d_nRound;
        drain(lock);
    }
}

void worker_pool::run(std::size_t a_nCount, const std::function<void(std::size_t)>& a_Task) {
    std::unique_lock<std::mutex> lock(d_Lock);
    d_pTask = &a_Task;
    d_nNext = 0;
    d_nCount = a_nCount;
    d_Error = nullptr;
    ++d_nRound;
    if (!d_Threads.empty() && a_nCount > 1)
        d_Start.notify_all();
    drain(lock);
    d_Done.wait(lock, [&] { return d_nNext >= d_nCount && d_nBusy == 0; });
    d_pTask = nullptr;
    if (d_Error)
        std::rethrow_exception(d_Error);
}

} // namespace nalvor
} // namespace gr
