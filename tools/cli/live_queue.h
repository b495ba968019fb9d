// Between the reader of a live stream and its estimator: events always go
// through, blocks only while fewer than the bound wait, so the reader never
// waits on the estimator; a block refused is the reader's to count and report.
#ifndef NALVOR_TOOLS_LIVE_QUEUE_H
#define NALVOR_TOOLS_LIVE_QUEUE_H

#include "nalvor.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace nalvor_cli {

// One block of every channel of the stream.
struct CLiveBlock {
    std::uint64_t m_nIndex = 0; // blocks laid since the start, skipped ones included
    std::uint64_t m_nStart = 0; // sample of the stream (lost samples counted)
    std::size_t m_nDwell = 0;
    double m_fFrequency = 0;
    std::vector<std::vector<Ipp64fc>> m_Channels;
};

struct CLiveItem {
    std::unique_ptr<CLiveBlock> m_pBlock; // or:
    nlohmann::json m_Event;               // or, last:
    bool m_bEnd = false;
    std::exception_ptr m_pError; // why the reader ended, when it failed
};

class CLiveQueue {
public:
    explicit CLiveQueue(std::size_t a_nMaxBlocks) : m_nMaxBlocks(a_nMaxBlocks) {}

    // False, leaving a_Item alone, when the bound of blocks is reached.
    bool TryPushBlock(CLiveItem& a_Item) {
        {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_nBlocks >= m_nMaxBlocks)
                return false;
            ++m_nBlocks;
            m_Items.push_back(std::move(a_Item));
        }
        m_Ready.notify_one();
        return true;
    }
    // Waits for room, then queues the block: for a source that can wait.
    void PushBlockWaiting(CLiveItem a_Item) {
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Room.wait(lock, [this] { return m_bClosed || m_nBlocks < m_nMaxBlocks; });
            if (m_bClosed)
                return;
            ++m_nBlocks;
            m_Items.push_back(std::move(a_Item));
        }
        m_Ready.notify_one();
    }
    // The estimator is gone: a reader waiting for room goes on.
    void Close() {
        {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            m_bClosed = true;
        }
        m_Room.notify_all();
    }
    // Whether a block would be taken now (only the estimator frees room).
    bool HasRoom() {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        return m_nBlocks < m_nMaxBlocks;
    }
    void Push(CLiveItem a_Item) {
        {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            m_Items.push_back(std::move(a_Item));
        }
        m_Ready.notify_one();
    }
    // The next item, if there is one now.
    std::optional<CLiveItem> TryPop() {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Items.empty())
            return std::nullopt;
        CLiveItem item = std::move(m_Items.front());
        m_Items.pop_front();
        if (item.m_pBlock) {
            --m_nBlocks;
            m_Room.notify_one();
        }
        return item;
    }
    CLiveItem Pop() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Ready.wait(lock, [this] { return !m_Items.empty(); });
        CLiveItem item = std::move(m_Items.front());
        m_Items.pop_front();
        if (item.m_pBlock) {
            --m_nBlocks;
            m_Room.notify_one();
        }
        return item;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Ready, m_Room;
    std::deque<CLiveItem> m_Items;
    std::size_t m_nBlocks = 0, m_nMaxBlocks;
    bool m_bClosed = false;
};

} // namespace nalvor_cli

#endif
