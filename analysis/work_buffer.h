// Working storage of one estimate: an array from the primitive layer's
// allocator, left uninitialised.
//
// The estimate makes and drops a handful of arrays the length of its
// transform on every call. Vectors would zero each one only for it to be
// overwritten, and the C heap hands large ones back to the kernel on free, so
// that every call faults their pages in again; the primitive allocator keeps
// a few freed blocks for the next call (platform/block_cache.h), shared by all
// threads and bounded in number and bytes.
#ifndef NALVOR_ANALYSIS_WORK_BUFFER_H
#define NALVOR_ANALYSIS_WORK_BUFFER_H

#include <cstddef>
#include <type_traits>

namespace nalvor_analysis {

namespace detail {
void* TakeWork(std::size_t a_nBytes); // throws std::bad_alloc
void GiveBackWork(void* a_p);
} // namespace detail

// T is a plain value type (double, Ipp64fc): its elements need no construction.
template <class T> class CWork {
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "CWork holds plain values only");

public:
    CWork() = default;
    explicit CWork(int a_n) { Resize(a_n); }
    ~CWork() { detail::GiveBackWork(m_p); }
    CWork(CWork&& a_O) noexcept : m_p(a_O.m_p), m_n(a_O.m_n) {
        a_O.m_p = nullptr;
        a_O.m_n = 0;
    }
    CWork& operator=(CWork&& a_O) noexcept {
        if (this != &a_O) {
            detail::GiveBackWork(m_p);
            m_p = a_O.m_p;
            m_n = a_O.m_n;
            a_O.m_p = nullptr;
            a_O.m_n = 0;
        }
        return *this;
    }
    CWork(const CWork&) = delete;
    CWork& operator=(const CWork&) = delete;

    // a_n elements, their values undefined; keeps the storage when the size is unchanged.
    void Resize(int a_n) {
        if (a_n == m_n)
            return;
        detail::GiveBackWork(m_p);
        m_p = nullptr;
        m_n = 0;
        if (a_n > 0)
            m_p = static_cast<T*>(detail::TakeWork(static_cast<std::size_t>(a_n) * sizeof(T)));
        m_n = a_n;
    }

    int size() const { return m_n; }
    T* data() { return m_p; }
    const T* data() const { return m_p; }
    T& operator[](int a_k) { return m_p[a_k]; }
    const T& operator[](int a_k) const { return m_p[a_k]; }

private:
    T* m_p = nullptr;
    int m_n = 0;
};

} // namespace nalvor_analysis

#endif
