// The exported C functions: arguments and failures turned into status codes,
// with the kind and the reason kept for NalvorAnalysisLastStatus and
// NalvorAnalysisLastError.
#include "nalvor_analysis.h"

#include "bandpass.h"
#include "block_layout.h"
#include "block_sequence.h"
#include "circular.h"
#include "estimate_pipeline.h"
#include "two_part.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

thread_local const char* t_pLastError = "";
thread_local int t_nLastStatus = NALVOR_OK;

int Failed(int a_nKind, const char* a_pWhy) {
    t_nLastStatus = a_nKind;
    t_pLastError = a_pWhy;
    return a_nKind;
}

template <class F> int Guard(F a_Body) {
    try {
        a_Body();
        return NALVOR_OK;
    } catch (const nalvor_analysis::CEstimateError& e) {
        return Failed(e.Kind(), e.Why());
    } catch (const std::bad_alloc&) {
        return Failed(NALVOR_ERROR_MEMORY, "out of memory");
    } catch (...) {
        return Failed(NALVOR_ERROR_INTERNAL, "internal error");
    }
}

template <class T> T& Written(T* a_pOut) {
    if (!a_pOut)
        throw nalvor_analysis::CEstimateError("null pointer");
    return *a_pOut;
}

// The count of a layout, and its first a_nCapacity blocks copied out; the
// rest are never formed, so that counting a long layout costs nothing.
template <class L, class B>
void CopyBlocks(const L& a_Layout, B a_Block, NalvorBlock* a_pOut, std::int64_t a_nCapacity, std::int64_t* a_pCount) {
    if (a_nCapacity < 0 || (a_nCapacity > 0 && !a_pOut))
        throw nalvor_analysis::CEstimateError("the output needs a capacity of 0 or more, and blocks for it");
    std::int64_t& count = Written(a_pCount);
    const std::int64_t n = std::min(a_Layout.Count(), a_nCapacity);
    for (std::int64_t i = 0; i < n; ++i)
        a_pOut[i] = (a_Layout.*a_Block)(i);
    count = a_Layout.Count();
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

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorAnalysisLastStatus(void) { return t_nLastStatus; }

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorTrackBlocks(const NalvorEstimate* blocks, const double* times,
                                                                 int count, NalvorTrackPoint* out) {
    return Guard([&] { nalvor_analysis::TrackBlocks(blocks, times, count, out); });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorSummarizeDrift(const NalvorEstimate* blocks, const double* times,
                                                                    const NalvorTrackPoint* track, int count,
                                                                    NalvorDriftSummary* out) {
    return Guard([&] { nalvor_analysis::SummarizeDrift(blocks, times, track, count, 0.0, out); });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorSummarizeDriftOverlapped(const NalvorEstimate* blocks,
                                                                              const double* times,
                                                                              const NalvorTrackPoint* track, int count,
                                                                              double samples_per_unit,
                                                                              NalvorDriftSummary* out) {
    return Guard([&] { nalvor_analysis::SummarizeDrift(blocks, times, track, count, samples_per_unit, out); });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorCombineEstimates(const NalvorEstimate* blocks, int count,
                                                                      NalvorEstimate* out) {
    return Guard([&] { nalvor_analysis::CombineEstimates(blocks, count, nullptr, out); });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorCombineEstimatesAt(const NalvorEstimate* blocks,
                                                                        const double* centres, int count,
                                                                        NalvorEstimate* out) {
    return Guard([&] {
        if (!centres)
            throw nalvor_analysis::CEstimateError("null pointer");
        nalvor_analysis::CombineEstimates(blocks, count, centres, out);
    });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorCombineTwoPart(const NalvorEstimate* ref,
                                                                    const NalvorEstimate* meas, double time_correction,
                                                                    double phase_correction, double gain_correction,
                                                                    NalvorTwoPart* out) {
    return Guard([&] {
        if (!ref || !meas)
            throw nalvor_analysis::CEstimateError("null pointer");
        const NalvorTwoPart r =
            nalvor_analysis::CombineTwoPart(*ref, *meas, time_correction, phase_correction, gain_correction);
        Written(out) = r;
    });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorCircularMean(const double* phases, const double* weights, int n,
                                                                  double* mean, double* resultant) {
    return Guard([&] { CircularMean(phases, weights, n, mean, resultant); });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorCombineWindow(const NalvorEstimate* pieces, int count,
                                                                   NalvorEstimate* out) {
    if (count == 1 && pieces && out) {
        *out = pieces[0];
        return NALVOR_OK;
    }
    return Guard([&] { nalvor_analysis::CombineWindow(pieces, count, out); });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorLayBlocks(int64_t total, int64_t block, int64_t hop,
                                                               double sample_rate, NalvorBlock* out, int64_t capacity,
                                                               int64_t* count) {
    return Guard([&] {
        const nalvor_analysis::CBlockLayout layout(total, block, hop, sample_rate);
        CopyBlocks(layout, &nalvor_analysis::CBlockLayout::Block, out, capacity, count);
    });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorShortBlock(int64_t start, int64_t total, int64_t block,
                                                                int64_t* samples) {
    return Guard([&] {
        std::int64_t& written = Written(samples);
        written = nalvor_analysis::ShortBlock(start, total, block);
    });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorBlockTime(int64_t start, int64_t samples, double sample_rate,
                                                               int64_t hop, double* time) {
    return Guard([&] {
        double& written = Written(time);
        written = nalvor_analysis::BlockTime(start, samples, sample_rate, hop);
    });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorSplitWindow(int64_t count, int64_t limit, NalvorBlock* out,
                                                                 int64_t capacity, int64_t* pieces) {
    return Guard([&] {
        const nalvor_analysis::CWindowSplit split(count, limit);
        CopyBlocks(split, &nalvor_analysis::CWindowSplit::Piece, out, capacity, pieces);
    });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorChooseMethod(int requested, int passes, int* chosen) {
    return Guard([&] {
        int& written = Written(chosen);
        written = nalvor_analysis::ChooseMethod(requested, passes);
    });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorEstimateMemory(int64_t n, int64_t* working, int64_t* cached) {
    return Guard([&] {
        if (!working || !cached)
            throw nalvor_analysis::CEstimateError("null pointer");
        const nalvor_analysis::SEstimateMemory m = nalvor_analysis::EstimateMemory(n);
        *working = m.m_nWorking;
        *cached = m.m_nCached;
    });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorEstimatesInFlight(int64_t n, int64_t caller_bytes, int64_t budget,
                                                                       int threads, int* count) {
    return Guard([&] {
        int& written = Written(count);
        written = nalvor_analysis::EstimatesInFlight(n, caller_bytes, budget, threads);
    });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorEstimateBandpass(const Ipp64fc* a, const Ipp64fc* b, int n,
                                                                      int subbands, NalvorBandpass* out,
                                                                      NalvorSubband* bands) {
    return Guard([&] { nalvor_analysis::EstimateBandpass(a, b, n, subbands, out, bands); });
}

extern "C" NALVOR_ANALYSIS_API int NALVOR_CALL NalvorEqualiserHalfLength(int subbands, int* half_length) {
    return Guard([&] {
        int& written = Written(half_length);
        const int half = nalvor_analysis::EqualiserHalfLength(subbands);
        if (half < 0)
            throw nalvor_analysis::CEstimateError(
                "the number of sub-bands is below 1 or above NALVOR_MAX_SUBBANDS (4096)");
        written = half;
    });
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
