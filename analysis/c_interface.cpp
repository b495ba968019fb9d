// The exported C functions: arguments and failures turned into status codes,
// with the reason kept for NalvorAnalysisLastError.
#include "nalvor_analysis.h"

#include "bandpass.h"
#include "block_sequence.h"
#include "circular.h"
#include "estimate_pipeline.h"

#include <cmath>
#include <new>
#include <vector>

namespace {

thread_local const char* t_pLastError = "";

template <class F> int Guard(F a_Body) {
    try {
        a_Body();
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

int Run(const Ipp64fc* a_pA, const Ipp64fc* a_pB, int a_n, nalvor_analysis::EMethod a_eMethod, NalvorEstimate* a_pOut) {
    return Guard([&] { nalvor_analysis::Estimate(a_pA, a_pB, a_n, a_eMethod, a_pOut); });
}

void CircularMean(const double* a_pPhases, const double* a_pWeights, int a_n, double* a_pMean, double* a_pResultant) {
    using nalvor_analysis::CEstimateError;
    if (!a_pPhases || !a_pMean || !a_pResultant)
        throw CEstimateError("null pointer");
    if (a_n < 1)
        throw CEstimateError("no phases to average");
    std::vector<double> weights(static_cast<std::size_t>(a_n), 1.0);
    double total = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (a_pWeights)
            weights[i] = a_pWeights[i];
        if (!std::isfinite(a_pPhases[i]) || !std::isfinite(weights[i]) || weights[i] < 0)
            throw CEstimateError("phases and weights must be finite, weights not negative");
        total += weights[i];
    }
    if (!(total > 0))
        throw CEstimateError("the weights are all zero");
    const nalvor_analysis::SCircularMean m =
        nalvor_analysis::WeightedCircularMean(a_pPhases, weights.data(), weights.size());
    *a_pMean = m.m_fMean;
    *a_pResultant = m.m_fResultant;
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

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorTrackBlocks(const NalvorEstimate* blocks, const double* times,
                                                                 int count, NalvorTrackPoint* out) {
    return Guard([&] { nalvor_analysis::TrackBlocks(blocks, times, count, out); });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorSummarizeDrift(const NalvorEstimate* blocks, const double* times,
                                                                    const NalvorTrackPoint* track, int count,
                                                                    NalvorDriftSummary* out) {
    return Guard([&] { nalvor_analysis::SummarizeDrift(blocks, times, track, count, out); });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorCombineEstimates(const NalvorEstimate* blocks, int count,
                                                                      NalvorEstimate* out) {
    return Guard([&] { nalvor_analysis::CombineEstimates(blocks, count, out); });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorCircularMean(const double* phases, const double* weights, int n,
                                                                  double* mean, double* resultant) {
    return Guard([&] { CircularMean(phases, weights, n, mean, resultant); });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorEstimateBandpass(const Ipp64fc* a, const Ipp64fc* b, int n,
                                                                      int subbands, NalvorBandpass* out,
                                                                      NalvorSubband* bands) {
    return Guard([&] { nalvor_analysis::EstimateBandpass(a, b, n, subbands, out, bands); });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorEqualiserHalfLength(int subbands) {
    return nalvor_analysis::EqualiserHalfLength(subbands);
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorDesignEqualiser(const NalvorBandpass* summary,
                                                                     const NalvorSubband* bands, int subbands,
                                                                     Ipp64fc* taps, NalvorEqualiserError* error) {
    return Guard([&] { nalvor_analysis::DesignEqualiser(summary, bands, subbands, taps, error); });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorEqualise(const Ipp64fc* taps, int half_length, const Ipp64fc* in,
                                                              int n, Ipp64fc* out) {
    return Guard([&] { nalvor_analysis::Equalise(taps, half_length, in, n, out); });
}
