// Writes an output file's bytes on a thread of its own, so that the kernel's
// copy of them into the page cache (a third of a streamed shift's time on
// fast storage) runs while the caller computes the next block, instead of
// after it.
//
// The bytes are copied into a few buffers of kChunkBytes and written in the
// order they were given; a caller that runs ahead waits for a free buffer, so
// memory stays at kBuffers * kChunkBytes. A failed write is kept and thrown
// by the next Write or by Drain, with its own message; nothing is written
// after it.
#ifndef NALVOR_RECORDING_BACKGROUND_WRITER_H
#define NALVOR_RECORDING_BACKGROUND_WRITER_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nalvor_rec {

class CBackgroundWriter {
public:
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
    static constexpr int kBuffers = 4;

    // a_Write writes all of its bytes or throws; it runs on the writer's
    // thread only, one call at a time.
    using FWrite = std::function<void(const unsigned char*, std::size_t)>;

    explicit CBackgroundWriter(FWrite a_Write);
    // Stops the thread; what is still queued is dropped (the output is being
    // abandoned: a finished one was drained).
    ~CBackgroundWriter();
    CBackgroundWriter(const CBackgroundWriter&) = delete;
    CBackgroundWriter& operator=(const CBackgroundWriter&) = delete;

    // Queues a copy of the bytes; throws the failure of an earlier write.
    void Write(const void* a_pData, std::size_t a_nBytes);
    // Returns when every byte queued is written; throws a write's failure.
    void Drain();

private:
    struct SBuffer {
        std::vector<unsigned char> bytes;
        std::size_t nUsed = 0;
    };

    void Run();
    SBuffer TakeFreeBuffer(std::unique_lock<std::mutex>& a_Lock);
    void ThrowIfFailed() const;

    FWrite m_Write;
    std::mutex m_Mutex;
    std::condition_variable m_Queued, m_Freed;
    std::deque<SBuffer> m_Ready; // in the order given; the front is written first
    std::vector<SBuffer> m_Free;
    int m_nMade = 0;
    bool m_bWriting = false, m_bStop = false;
    std::exception_ptr m_Failure;
    std::thread m_Thread; // last: started once the members above exist
};

} // namespace nalvor_rec

#endif
