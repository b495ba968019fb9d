#include "live_pool.h"

namespace nalvor_cli {

CEstimatePool::CEstimatePool(unsigned a_nThreads, std::size_t a_nPerBlock, CEstimate a_Estimate)
    : m_nPerBlock(a_nPerBlock), m_Estimate(std::move(a_Estimate)) {
    for (unsigned t = 0; t < std::max(a_nThreads, 1u); ++t)
        m_Threads.emplace_back([this] { Work(); });
}

CEstimatePool::~CEstimatePool() {
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_bQuit = true;
    }
    m_Work.notify_all();
    for (std::thread& t : m_Threads)
        t.join();
}

void CEstimatePool::Submit(std::unique_ptr<CLiveBlock> a_pBlock) {
    auto flight = std::make_unique<CFlight>();
    flight->m_pBlock = std::move(a_pBlock);
    flight->m_Est.resize(m_nPerBlock);
    flight->m_nLeft = m_nPerBlock;
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        for (std::size_t k = 0; k < m_nPerBlock; ++k)
            m_Tasks.emplace_back(flight.get(), k);
    }
    m_Blocks.push_back(std::move(flight));
    m_Work.notify_all();
}

std::pair<std::unique_ptr<CLiveBlock>, std::vector<CBlockEstimate>> CEstimatePool::Next() {
    CFlight& oldest = *m_Blocks.front();
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Done.wait(lock, [&oldest] { return oldest.m_nLeft == 0; });
    }
    std::unique_ptr<CFlight> done = std::move(m_Blocks.front());
    m_Blocks.pop_front();
    if (done->m_pError)
        std::rethrow_exception(done->m_pError);
    return {std::move(done->m_pBlock), std::move(done->m_Est)};
}

void CEstimatePool::Work() {
    for (;;) {
        std::pair<CFlight*, std::size_t> task;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Work.wait(lock, [this] { return m_bQuit || !m_Tasks.empty(); });
            if (m_bQuit)
                return;
            task = m_Tasks.front();
            m_Tasks.pop_front();
        }
        CFlight& f = *task.first;
        CBlockEstimate est;
        std::exception_ptr error;
        try {
            est = m_Estimate(*f.m_pBlock, task.second);
        } catch (...) {
            error = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            f.m_Est[task.second] = std::move(est);
            if (error && !f.m_pError)
                f.m_pError = error;
            --f.m_nLeft;
        }
        m_Done.notify_all();
    }
}

} // namespace nalvor_cli
