// The refined estimate and the export's, each with its uncertainty: the steps
// behind the C interface.
#ifndef NALVOR_ANALYSIS_ESTIMATE_PIPELINE_H
#define NALVOR_ANALYSIS_ESTIMATE_PIPELINE_H

#include "nalvor_analysis.h"

#include <stdexcept>

namespace nalvor_analysis {

// Why an estimate cannot be given; what() is a static sentence for the caller.
class CEstimateError : public std::runtime_error {
public:
    explicit CEstimateError(const char* a_pWhy) : std::runtime_error(a_pWhy), m_pWhy(a_pWhy) {}
    const char* Why() const { return m_pWhy; }

private:
    const char* m_pWhy;
};

enum class EMethod { kCore, kRefined };

// Throws CEstimateError or std::bad_alloc; a_pOut is written only on success.
void Estimate(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_n, EMethod a_eMethod, NalvorEstimate* a_pOut);

} // namespace nalvor_analysis

#endif
