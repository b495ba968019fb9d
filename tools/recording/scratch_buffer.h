// Working storage kept from block to block. A fresh buffer of megabytes for
// every block would spend more time faulting its pages in (and zeroing them,
// as std::vector's resize does) than the block's own work takes; this one
// grows when asked for more and leaves new elements unset, for buffers that
// are written before they are read.
#ifndef NALVOR_RECORDING_SCRATCH_BUFFER_H
#define NALVOR_RECORDING_SCRATCH_BUFFER_H

#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

namespace nalvor_rec {

template <typename T> class CScratchBuffer {
    static_assert(std::is_trivially_copyable<T>::value, "moved by memcpy");

public:
    // Room for a_nCount elements; the first a_nKeep keep their values.
    T* Get(std::size_t a_nCount, std::size_t a_nKeep = 0) {
        if (a_nCount > m_nCapacity) {
            const std::size_t capacity = a_nCount > 2 * m_nCapacity ? a_nCount : 2 * m_nCapacity;
            std::unique_ptr<T[]> grown(new T[capacity]);
            if (a_nKeep > 0)
                std::memcpy(grown.get(), m_pData.get(), a_nKeep * sizeof(T));
            m_pData = std::move(grown);
            m_nCapacity = capacity;
        }
        return m_pData.get();
    }
    T* Data() const { return m_pData.get(); }
    std::size_t Capacity() const { return m_nCapacity; }

private:
    std::unique_ptr<T[]> m_pData;
    std::size_t m_nCapacity = 0;
};

} // namespace nalvor_rec

#endif
