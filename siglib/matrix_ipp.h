// A dense row-major matrix whose elements live in a signal vector, so that
// they come from the primitive allocator and are counted like every other
// signal buffer. The interpolator keeps its coefficient table in one.
#ifndef NALVOR_SIGLIB_MATRIX_IPP_H
#define NALVOR_SIGLIB_MATRIX_IPP_H

#include "vector_ipp.h"

namespace VexSigLib {

// Shape and element pointer; owns nothing. Element (r, c) is at
// m_pData[r * m_nCols + c]. The integer parameter has no meaning of its own
// (only 0 is used).
template <class T, int N> class CMatrixBase {
public:
    CMatrixBase() : m_nCols(0), m_nRows(0), m_pData(nullptr) {}
    virtual ~CMatrixBase() { m_pData = nullptr; }

    CMatrixBase(const CMatrixBase&) = delete;
    CMatrixBase& operator=(const CMatrixBase&) = delete;

    int m_nCols; // elements per row, also the distance between row starts
    int m_nRows;
    T* m_pData; // element (0, 0), or null when there are no elements
};

// A matrix that owns its elements through m_Storage.
template <class T, int N> class CMatrixIpp : public CMatrixBase<T, N> {
public:
    CMatrixIpp() {}
    ~CMatrixIpp() override {}

    // Gives the matrix a_nRows x a_nCols elements. When the element count is
    // unchanged, storage and contents stay (a reshape); otherwise the contents
    // are undefined. A non-positive count leaves no storage. Throws
    // std::bad_alloc; the matrix may then only be destroyed.
    void Resize(int a_nRows, int a_nCols) {
        this->m_nCols = a_nCols;
        this->m_nRows = a_nRows;
        m_Storage.Resize(ElementCount(a_nRows, a_nCols));
        this->m_pData = m_Storage.m_nLength != 0 ? m_Storage.m_pData : nullptr;
    }

    CVectorIpp<T> m_Storage;

private:
    // The product in 64 bits: a count beyond the vector's limit is passed on
    // as one, so the vector refuses it instead of a wrapped-around product
    // being allocated.
    static int ElementCount(int a_nRows, int a_nCols) {
        const long long nCount = static_cast<long long>(a_nRows) * a_nCols;
        if (nCount <= 0)
            return 0;
        return nCount > CVectorIpp<T>::kMaxLength ? CVectorIpp<T>::kMaxLength + 1 : static_cast<int>(nCount);
    }
};

} // namespace VexSigLib

#endif
