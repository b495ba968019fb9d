// The estimates of a live stream's blocks on a fixed set of threads: the
// channels of several blocks are in flight at once, so that a block of
// fewer channels than threads leaves none idle and the next block starts
// while the last channel of the one before is being done. Results come back
// in the order the blocks were given.
#ifndef NALVOR_TOOLS_LIVE_POOL_H
#define NALVOR_TOOLS_LIVE_POOL_H

#include "block_estimate.h"
#include "live_queue.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace nalvor_cli {

class CEstimatePool {
public:
    // a_Estimate(block, k): the estimate of the k-th of a_nPerBlock channels.
    using CEstimate = std::function<CBlockEstimate(const CLiveBlock&, std::size_t)>;
    CEstimatePool(unsigned a_nThreads, std::size_t a_nPerBlock, CEstimate a_Estimate);
    ~CEstimatePool();
    CEstimatePool(const CEstimatePool&) = delete;
    CEstimatePool& operator=(const CEstimatePool&) = delete;

    void Submit(std::unique_ptr<CLiveBlock> a_pBlock);
    std::size_t InFlight() const { return m_Blocks.size(); }
    // Waits for the oldest block's estimates and hands it back with them.
    std::pair<std::unique_ptr<CLiveBlock>, std::vector<CBlockEstimate>> Next();

private:
    struct CFlight {
        std::unique_ptr<CLiveBlock> m_pBlock;
        std::vector<CBlockEstimate> m_Est;
        std::size_t m_nLeft;
        std::exception_ptr m_pError;
    };
    void Work();

    std::size_t m_nPerBlock;
    CEstimate m_Estimate;
    std::mutex m_Mutex;
    std::condition_variable m_Work, m_Done;
    std::deque<std::pair<CFlight*, std::size_t>> m_Tasks;
    std::deque<std::unique_ptr<CFlight>> m_Blocks; // touched by the caller only
    bool m_bQuit = false;
    std::vector<std::thread> m_Threads;
};

} // namespace nalvor_cli

#endif
