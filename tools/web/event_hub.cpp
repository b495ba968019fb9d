#include "event_hub.h"

#include <algorithm>
#include <iterator>

namespace nalvor_web {

bool CSubscription::Wait(std::vector<CEvent>& a_Out, std::chrono::milliseconds a_Timeout) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Ready.wait_for(lock, a_Timeout, [this] { return !m_Queue.empty() || m_bClosed; });
    std::move(m_Queue.begin(), m_Queue.end(), std::back_inserter(a_Out));
    m_Queue.clear();
    return !m_bClosed;
}

std::uint64_t CSubscription::Missed() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_nMissed;
}

void CSubscription::Push(const CEvent& a_Event) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Queue.size() >= m_nCapacity) {
            m_Queue.pop_front();
            ++m_nMissed;
        }
        m_Queue.push_back(a_Event);
    }
    m_Ready.notify_one();
}

void CSubscription::Close() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bClosed = true;
    }
    m_Ready.notify_all();
}

void CEventHub::Publish(std::string a_Line) {
    auto data = std::make_shared<const std::string>(std::move(a_Line));
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_bClosed)
        return;
    const CEvent event{m_nNextId++, std::move(data)};
    m_History.push_back(event);
    if (m_History.size() > m_Limits.m_nHistory)
        m_History.pop_front();
    // A subscription's lock is only ever held for a queue operation, never
    // while a client writes to its socket.
    for (const std::shared_ptr<CSubscription>& s : m_Subs)
        s->Push(event);
}

std::shared_ptr<CSubscription> CEventHub::Subscribe(std::vector<CEvent>& a_History) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_bClosed || m_Subs.size() >= m_Limits.m_nClients)
        return nullptr;
    std::shared_ptr<CSubscription> sub(new CSubscription(m_Limits.m_nClientQueue));
    a_History.assign(m_History.begin(), m_History.end());
    m_Subs.push_back(sub);
    return sub;
}

void CEventHub::Unsubscribe(const std::shared_ptr<CSubscription>& a_pSub) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Subs.erase(std::remove(m_Subs.begin(), m_Subs.end(), a_pSub), m_Subs.end());
}

void CEventHub::Close() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bClosed = true;
    for (const std::shared_ptr<CSubscription>& s : m_Subs)
        s->Close();
}

std::size_t CEventHub::Clients() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Subs.size();
}

std::uint64_t CEventHub::Published() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_nNextId - 1;
}

} // namespace nalvor_web
