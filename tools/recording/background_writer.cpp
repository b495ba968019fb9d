#include "background_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace nalvor_rec {

CBackgroundWriter::CBackgroundWriter(FWrite a_Write) : m_Write(std::move(a_Write)), m_Thread([this] { Run(); }) {}

CBackgroundWriter::~CBackgroundWriter() {
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStop = true;
        m_Ready.clear();
    }
    m_Queued.notify_all();
    m_Thread.join();
}

void CBackgroundWriter::ThrowIfFailed() const {
    if (m_Failure)
        std::rethrow_exception(m_Failure);
}

CBackgroundWriter::SBuffer CBackgroundWriter::TakeFreeBuffer(std::unique_lock<std::mutex>& a_Lock) {
    if (m_Free.empty() && m_nMade < kBuffers) {
        ++m_nMade;
        SBuffer b;
        b.bytes.resize(kChunkBytes);
        return b;
    }
    m_Freed.wait(a_Lock, [this] { return !m_Free.empty() || m_Failure; });
    ThrowIfFailed();
    SBuffer b = std::move(m_Free.back());
    m_Free.pop_back();
    return b;
}

void CBackgroundWriter::Write(const void* a_pData, std::size_t a_nBytes) {
    const auto* p = static_cast<const unsigned char*>(a_pData);
    while (a_nBytes > 0) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        ThrowIfFailed();
        // Small writes fill the newest queued buffer: the writer takes only
        // the front, and only under the lock.
        if (!m_Ready.empty() && m_Ready.back().nUsed < kChunkBytes) {
            SBuffer& back = m_Ready.back();
            const std::size_t n = std::min(a_nBytes, kChunkBytes - back.nUsed);
            std::memcpy(back.bytes.data() + back.nUsed, p, n);
            back.nUsed += n;
            p += n;
            a_nBytes -= n;
            continue;
        }
        SBuffer b = TakeFreeBuffer(lock);
        lock.unlock();
        const std::size_t n = std::min(a_nBytes, kChunkBytes);
        std::memcpy(b.bytes.data(), p, n); // outside the lock: the writer goes on meanwhile
        b.nUsed = n;
        p += n;
        a_nBytes -= n;
        lock.lock();
        m_Ready.push_back(std::move(b));
        lock.unlock();
        m_Queued.notify_one();
    }
}

void CBackgroundWriter::Drain() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Freed.wait(lock, [this] { return (m_Ready.empty() && !m_bWriting) || m_Failure; });
    ThrowIfFailed();
}

void CBackgroundWriter::Run() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        m_Queued.wait(lock, [this] { return !m_Ready.empty() || m_bStop; });
        if (m_bStop)
            return;
        SBuffer b = std::move(m_Ready.front());
        m_Ready.pop_front();
        m_bWriting = true;
        lock.unlock();
        std::exception_ptr failure;
        try {
            m_Write(b.bytes.data(), b.nUsed);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        m_bWriting = false;
        if (failure) {
            m_Failure = failure;
            m_Ready.clear(); // nothing is written after a failure
        }
        b.nUsed = 0;
        m_Free.push_back(std::move(b));
        m_Freed.notify_all();
    }
}

} // namespace nalvor_rec
