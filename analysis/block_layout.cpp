#include "block_layout.h"

#include "estimate_pipeline.h"

#include <algorithm>
#include <cmath>

namespace nalvor_analysis {

namespace {

constexpr std::int64_t kMaxLength = NALVOR_MAX_ESTIMATE_LENGTH;

void RequireBlock(std::int64_t a_nBlock) {
    if (a_nBlock < 1)
        throw CEstimateError("the block must hold at least one sample");
    if (a_nBlock > kMaxLength)
        throw CEstimateError("the block is longer than NALVOR_MAX_ESTIMATE_LENGTH (8,388,608) samples",
                             NALVOR_ERROR_LIMIT);
}

bool KnownRate(double a_fSampleRate) {
    if (std::isnan(a_fSampleRate) || a_fSampleRate == 0)
        return false;
    if (!(a_fSampleRate > 0) || !std::isfinite(a_fSampleRate))
        throw CEstimateError("the sample rate must be positive and finite, or 0 or NaN when unknown");
    return true;
}

NalvorBlock BlockAt(std::int64_t a_nStart, std::int64_t a_nSamples, double a_fTime) {
    NalvorBlock b{};
    b.start = a_nStart;
    b.samples = a_nSamples;
    b.time = a_fTime;
    return b;
}

} // namespace

double BlockTime(std::int64_t a_nStart, std::int64_t a_nSamples, double a_fSampleRate, std::int64_t a_nHop) {
    if (a_nStart < 0 || a_nSamples < 1 || a_nHop < 1)
        throw CEstimateError("a block needs a start of 0 or more, a sample and a hop of at least 1");
    const double centre = static_cast<double>(a_nStart) + 0.5 * static_cast<double>(a_nSamples);
    return KnownRate(a_fSampleRate) ? centre / a_fSampleRate : centre / static_cast<double>(a_nHop);
}

std::int64_t ShortBlock(std::int64_t a_nStart, std::int64_t a_nTotal, std::int64_t a_nBlock) {
    RequireBlock(a_nBlock);
    if (a_nStart < 0 || a_nTotal < 0)
        throw CEstimateError("the start and the total must not be negative");
    if (a_nStart >= a_nTotal)
        return 0;
    const std::int64_t rest = a_nTotal - a_nStart;
    // Half a block or more: its estimate is then nearly as good as a whole one's.
    return rest >= a_nBlock - rest ? rest : 0;
}

std::vector<NalvorBlock> LayBlocks(std::int64_t a_nTotal, std::int64_t a_nBlock, std::int64_t a_nHop,
                                   double a_fSampleRate) {
    RequireBlock(a_nBlock);
    if (a_nHop < 1)
        throw CEstimateError("the hop must be at least one sample");
    if (a_nBlock > a_nTotal)
        throw CEstimateError("the block is longer than the recording");
    KnownRate(a_fSampleRate);
    std::vector<NalvorBlock> blocks;
    std::int64_t start = 0;
    for (; start <= a_nTotal - a_nBlock; start += a_nHop) {
        blocks.push_back(BlockAt(start, a_nBlock, BlockTime(start, a_nBlock, a_fSampleRate, a_nHop)));
        if (a_nHop > a_nTotal - start) // the next start lies beyond the end
            return blocks;
    }
    if (const std::int64_t rest = ShortBlock(start, a_nTotal, a_nBlock))
        blocks.push_back(BlockAt(start, rest, BlockTime(start, rest, a_fSampleRate, a_nHop)));
    return blocks;
}

std::vector<NalvorBlock> SplitWindow(std::int64_t a_nCount, std::int64_t a_nLimit) {
    if (a_nCount < 1)
        throw CEstimateError("the window must hold at least one sample");
    if (a_nLimit < 0 || a_nLimit > kMaxLength)
        throw CEstimateError("the longest piece must be 0 (the library's limit) or 1 to NALVOR_MAX_ESTIMATE_LENGTH");
    const std::int64_t limit = a_nLimit ? a_nLimit : kMaxLength;
    const std::int64_t pieces = a_nCount / limit + (a_nCount % limit ? 1 : 0);
    // floor(i * count / pieces) without forming i * count, which could overflow.
    const std::int64_t whole = a_nCount / pieces, part = a_nCount % pieces;
    const auto startOf = [&](std::int64_t a_i) { return a_i * whole + a_i * part / pieces; };
    std::vector<NalvorBlock> out;
    out.reserve(static_cast<std::size_t>(pieces));
    for (std::int64_t i = 0; i < pieces; ++i) {
        const std::int64_t start = startOf(i), samples = startOf(i + 1) - start;
        out.push_back(BlockAt(start, samples, static_cast<double>(start) + 0.5 * static_cast<double>(samples)));
    }
    return out;
}

int ChooseMethod(int a_nRequested, int a_nPasses) {
    constexpr int kAnalysisPasses = 3; // what the refined estimate and the core's stds start from
    if (a_nPasses < 0)
        throw CEstimateError("the pass count must not be negative");
    const bool usual = a_nPasses == kAnalysisPasses;
    switch (a_nRequested) {
    case NALVOR_METHOD_DEFAULT:
        return usual ? NALVOR_METHOD_REFINED : NALVOR_METHOD_EXPORT;
    case NALVOR_METHOD_REFINED:
        if (!usual)
            throw CEstimateError("the refined estimate starts from 3 passes of EstTimePhaseGain");
        return NALVOR_METHOD_REFINED;
    case NALVOR_METHOD_CORE:
        return usual ? NALVOR_METHOD_CORE : NALVOR_METHOD_EXPORT;
    case NALVOR_METHOD_EXPORT:
        return NALVOR_METHOD_EXPORT;
    default:
        throw CEstimateError("the method is none of NALVOR_METHOD_*");
    }
}

namespace {

// Bytes per point of the power of two N at or above the length, and per
// sample. One refined estimate holds at most about 110 bytes a point at
// once (EstTimePhaseGain's 72 with its transforms' work buffers, or the
// refinement's spectra and per-bin sums), and 16 a sample of its own; with
// several in flight the heap's slack adds to it, measured as the peak's
// growth from one estimate in flight to the next: 120-130 bytes a point at
// 65,536 and 262,144 samples.
constexpr std::int64_t kWorkingBytesPerPoint = 130;
constexpr std::int64_t kWorkingBytesPerSample = 16;
// Each of the two libraries keeps up to a dozen freed blocks for the next
// call (platform/block_cache.h): with few estimates in flight that is one
// more estimate's storage, which is why one refined estimate alone peaks at
// about 220 bytes a point (heaptrack: 15.8, 30.0 and 125 MB at 65,536,
// 65,537 and 262,145 samples, the caller's captures included).
constexpr std::int64_t kCachedBytesPerPoint = 220;

std::int64_t PointsOf(std::int64_t a_n) {
    std::int64_t points = 1;
    while (points < a_n)
        points *= 2;
    return points;
}

} // namespace

SEstimateMemory EstimateMemory(std::int64_t a_n) {
    if (a_n < 1)
        throw CEstimateError("an estimate needs at least one sample");
    if (a_n > kMaxLength)
        throw CEstimateError("the length is above NALVOR_MAX_ESTIMATE_LENGTH (8,388,608) samples", NALVOR_ERROR_LIMIT);
    const std::int64_t points = PointsOf(a_n);
    return {kWorkingBytesPerPoint * points + kWorkingBytesPerSample * a_n, kCachedBytesPerPoint * points};
}

int EstimatesInFlight(std::int64_t a_n, std::int64_t a_nCallerBytes, std::int64_t a_nBudget, int a_nThreads) {
    if (a_nCallerBytes < 0 || a_nBudget < 0)
        throw CEstimateError("the caller's bytes and the budget must not be negative");
    const SEstimateMemory m = EstimateMemory(a_n);
    const std::int64_t budget = a_nBudget ? a_nBudget : NALVOR_IN_FLIGHT_BYTES;
    const std::int64_t each = m.m_nWorking + a_nCallerBytes;
    const std::int64_t fit = m.m_nCached < budget ? (budget - m.m_nCached) / each : 0;
    return static_cast<int>(std::clamp<std::int64_t>(fit, 1, std::max(a_nThreads, 1)));
}

} // namespace nalvor_analysis
