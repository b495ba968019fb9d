// Signal vectors: one owned, 64-byte aligned block of elements from the
// primitive allocator, with its length. Elements are read and written through
// m_pData by the primitive operations; the vector itself offers construction,
// a discarding Resize and destruction, nothing else.
#ifndef NALVOR_SIGLIB_VECTOR_IPP_H
#define NALVOR_SIGLIB_VECTOR_IPP_H

#include "platform/primitives.h"
#include "alloc_counters.h"
#include "bad_alloc.h"

#include <cstdint>
#include <limits>

namespace VexSigLib {

// Base of the storage owners. Never used as a handle to a vector.
class CMemManager {
public:
    virtual ~CMemManager() {}
};

// The element container proper: a length and a data pointer. Owns nothing by
// itself; CVectorIpp adds the storage.
template <class T> class CVectorBase {
public:
    CVectorBase() : m_nLength(0), m_pData(nullptr), m_bOwner(false) {}
    virtual ~CVectorBase() { m_pData = nullptr; }
    // Kept for the class's documented interface; only CVectorIpp's override runs.
    virtual void Resize(int /*a_nLength*/) {}

    CVectorBase(const CVectorBase&) = delete;
    CVectorBase& operator=(const CVectorBase&) = delete;

    int m_nLength;
    T* m_pData;
    bool m_bOwner;
};

// A vector that owns its storage and accounts it in g_nBytesInUse.
template <class T> class CVectorIpp : public CVectorBase<T>, private CMemManager {
public:
    CVectorIpp() { this->m_bOwner = true; }

    // a_nLength uninitialised elements; throws CBadAlloc for a negative length,
    // a byte count beyond 32 bits, when all vectors together would hold more
    // bytes than g_nBytesInUse can count, or when no storage can be had.
    explicit CVectorIpp(int a_nLength) {
        this->m_bOwner = true;
        this->m_nLength = a_nLength;
        if (a_nLength != 0)
            this->m_pData = Allocate(a_nLength);
    }

    ~CVectorIpp() override {
        if (this->m_pData != nullptr && this->m_bOwner)
            Release();
    }

    // Gives the vector a_nLength uninitialised elements (a negative length
    // counts as 0). Keeps storage and contents when the length is unchanged.
    void Resize(int a_nLength) override {
        if (a_nLength < 0)
            a_nLength = 0;
        if (a_nLength == this->m_nLength)
            return;
        if (this->m_pData != nullptr)
            Release();
        this->m_nLength = 0;
        if (a_nLength == 0)
            return;
        // On failure the vector stays empty: nothing held, nothing counted.
        this->m_pData = Allocate(a_nLength);
        this->m_nLength = a_nLength;
    }

    // Largest length whose byte count fits a signed 32-bit integer.
    static constexpr int kMaxLength = std::numeric_limits<std::int32_t>::max() / static_cast<int>(sizeof(T));

private:
    static T* Allocate(int a_nLength) {
        // Reject before the allocator ever sees an invalid byte count.
        if (a_nLength < 0 || a_nLength > kMaxLength)
            throw CBadAlloc();
        const std::int32_t nBytes = a_nLength * static_cast<std::int32_t>(sizeof(T));
        void* p = ippsMalloc_8u(nBytes);
        if (p == nullptr)
            throw CBadAlloc();
        // All vectors together may not hold more than the byte counter can
        // count.
        if (!CountAllocation(nBytes)) {
            ippsFree(p);
            throw CBadAlloc();
        }
        return static_cast<T*>(p);
    }

    // Frees the block; afterwards the vector holds nothing.
    void Release() {
        ippsFree(this->m_pData);
        CountRelease(this->m_nLength * static_cast<std::int32_t>(sizeof(T)));
        this->m_pData = nullptr;
        this->m_nLength = 0;
    }
};

} // namespace VexSigLib

#endif
