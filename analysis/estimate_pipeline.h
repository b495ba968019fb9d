// The refined estimate and the export's, each with its uncertainty: the steps
// behind the C interface.
#ifndef NALVOR_ANALYSIS_ESTIMATE_PIPELINE_H
#define NALVOR_ANALYSIS_ESTIMATE_PIPELINE_H

#include "nalvor_analysis.h"

#include <stdexcept>

namespace nalvor_analysis {

// Why a call is refused: a static sentence for the caller and the kind of
// failure (NALVOR_ERROR_* of nalvor_status.h).
class CEstimateError : public std::runtime_error {
public:
    explicit CEstimateError(const char* a_pWhy, int a_nKind = NALVOR_ERROR_ARGUMENT)
        : std::runtime_error(a_pWhy), m_pWhy(a_pWhy), m_nKind(a_nKind) {}
    const char* Why() const { return m_pWhy; }
    int Kind() const { return m_nKind; }

private:
    const char* m_pWhy;
    int m_nKind;
};

enum class EMethod { kCore, kRefined };

// Throws CEstimateError or std::bad_alloc; a_pOut is written only on success.
void Estimate(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_n, EMethod a_eMethod, NalvorEstimate* a_pOut);

} // namespace nalvor_analysis

#endif
