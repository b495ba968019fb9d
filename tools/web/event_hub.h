// One stream of messages (JSON lines) fanned out to the clients of a page,
// each reading at its own pace. Publishing never waits on a client: every
// client has a bounded queue, and a full one loses its oldest message, which
// is counted, so a slow, stalled or vanished client costs the publisher no
// more than a copy of the message.
#ifndef NALVOR_WEB_EVENT_HUB_H
#define NALVOR_WEB_EVENT_HUB_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nalvor_web {

struct CEvent {
    std::uint64_t m_nId; // 1, 2, ... in publishing order
    std::shared_ptr<const std::string> m_pData;
};

class CEventHub;

// One client's view of the stream, from the moment it subscribed.
class CSubscription {
public:
    // Waits up to a_Timeout for messages and moves them into a_Out; returns
    // false once the hub is closed and the queue is empty.
    bool Wait(std::vector<CEvent>& a_Out, std::chrono::milliseconds a_Timeout);
    // Messages this client lost because it read too slowly.
    std::uint64_t Missed() const;

private:
    friend class CEventHub;
    explicit CSubscription(std::size_t a_nCapacity) : m_nCapacity(a_nCapacity) {}
    void Push(const CEvent& a_Event);
    void Close();

    const std::size_t m_nCapacity;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Ready;
    std::deque<CEvent> m_Queue;
    std::uint64_t m_nMissed = 0;
    bool m_bClosed = false;
};

class CEventHub {
public:
    struct CLimits {
        std::size_t m_nClientQueue = 512; // messages a client may lag behind
        std::size_t m_nHistory = 4096;    // messages a new client receives first
        std::size_t m_nClients = 64;      // subscriptions at once
    };

    CEventHub() : CEventHub(CLimits{}) {}
    explicit CEventHub(const CLimits& a_Limits) : m_Limits(a_Limits) {}

    void Publish(std::string a_Line);

    // A new subscription and the history before it, taken together so that no
    // message is missed or seen twice; null when a_Limits.m_nClients are
    // subscribed already.
    std::shared_ptr<CSubscription> Subscribe(std::vector<CEvent>& a_History);
    void Unsubscribe(const std::shared_ptr<CSubscription>& a_pSub);

    // Ends every subscription's stream (on shutdown).
    void Close();

    std::size_t Clients() const;
    std::uint64_t Published() const;

private:
    const CLimits m_Limits;
    mutable std::mutex m_Mutex;
    std::deque<CEvent> m_History;
    std::vector<std::shared_ptr<CSubscription>> m_Subs;
    std::uint64_t m_nNextId = 1;
    bool m_bClosed = false;
};

} // namespace nalvor_web

#endif
