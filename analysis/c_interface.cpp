// The exported C functions: arguments and failures turned into status codes,
// with the reason kept for NalvorAnalysisLastError.
#include "nalvor_analysis.h"

#include "estimate_pipeline.h"

#include <new>

namespace {

thread_local const char* t_pLastError = "";

int Run(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_n, nalvor_analysis::EMethod a_eMethod, NalvorEstimate* a_pOut) {
    try {
        nalvor_analysis::Estimate(a_pA, a_pB, a_n, a_eMethod, a_pOut);
        return 0;
    } catch (const nalvor_analysis::CEstimateError& e) {
        t_pLastError = e.Why();
    } catch (const std::bad_alloc&) {
        t_pLastError = "out of memory";
    } catch (...) {
        t_pLastError = "internal error";
    }
    return 1;
}

} // namespace

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorEstimateRefined(const Ipp64fc* a, const Ipp64fc* b, int n,
                                                                     NalvorEstimate* out) {
    return Run(a, b, n, nalvor_analysis::EMethod::kRefined, out);
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorEstimateCore(const Ipp64fc* a, const Ipp64fc* b, int n,
                                                                  NalvorEstimate* out) {
    return Run(a, b, n, nalvor_analysis::EMethod::kCore, out);
}

extern "C" NALVOR_ANALYSIS_API const char* NALVOR_CALL NalvorAnalysisLastError(void) { return t_pLastError; }
