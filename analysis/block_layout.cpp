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

CBlockLayout::CBlockLayout(std::int64_t a_nTotal, std::int64_t a_nBlock, std::int64_t a_nHop, double a_fSampleRate)
    : m_nBlock(a_nBlock), m_nHop(a_nHop), m_nWhole(0), m_nShort(0), m_fSampleRate(a_fSampleRate) {
    RequireBlock(a_nBlock);
    if (a_nHop < 1)
        throw CEstimateError("the hop must be at least one sample");
    if (a_nBlock > a_nTotal)
        throw CEstimateError("the block is longer than the recording");
    KnownRate(a_fSampleRate);
    // Whole blocks start at 0, hop, ... up to total - block. The start after
    // them, (whole - 1) * hop + hop, is at most total - block + hop for
    // several blocks and hop for one: no overflow either way.
    m_nWhole = (a_nTotal - a_nBlock) / a_nHop + 1;
    const std::int64_t next = (m_nWhole - 1) * a_nHop + a_nHop;
    m_nShort = next < a_nTotal ? ShortBlock(next, a_nTotal, a_nBlock) : 0;
}

NalvorBlock CBlockLayout::Block(std::int64_t a_i) const {
    const std::int64_t start = a_i * m_nHop, samples = a_i < m_nWhole ? m_nBlock : m_nShort;
    return BlockAt(start, samples, BlockTime(start, samples, m_fSampleRate, m_nHop));
}

CWindowSplit::CWindowSplit(std::int64_t a_nCount, std::int64_t a_nLimit) : m_nCount(a_nCount), m_nPieces(0) {
    if (a_nCount < 1)
        throw CEstimateError("the window must hold at least one sample");
    if (a_nLimit < 0 || a_nLimit > kMaxLength)
        throw CEstimateError("the longest piece must be 0 (the library's limit) or 1 to NALVOR_MAX_ESTIMATE_LENGTH");
    const std::int64_t limit = a_nLimit ? a_nLimit : kMaxLength;
    m_nPieces = a_nCount / limit + (a_nCount % limit ? 1 : 0);
}

// floor(i * count / pieces) without forming i * count, which could overflow.
std::int64_t CWindowSplit::Start(std::int64_t a_i) const {
    const std::int64_t whole = m_nCount / m_nPieces, part = m_nCount % m_nPieces;
    return a_i * whole + a_i * part / m_nPieces;
}

NalvorBlock CWindowSplit::Piece(std::int64_t a_i) const {
    const std::int64_t start = Start(a_i), samples = Start(a_i + 1) - start;
    return BlockAt(start, samples, static_cast<double>(start) + 0.5 * static_cast<double>(samples));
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
// once (the correlation's transforms of twice its length, freed before the
// refinement's spectra and per-bin sums; EstTimePhaseGain's 72 for a
// fallback), and 16 a sample of its own; with
// several in flight the heap's slack adds to it, measured as the peak's
// growth from one estimate in flight to the next: 120-130 bytes a point at
// 65,536 and 262,144 samples.
constexpr std::int64_t kWorkingBytesPerPoint = 130;
constexpr std::int64_t kWorkingBytesPerSample = 16;
// Each of the two libraries keeps up to 32 freed blocks for the next call
// (platform/block_cache.h): with few estimates in flight that is one more
// estimate's storage, which is why one refined estimate alone peaks at
// about 220 bytes a point (heaptrack: 17.9, 28.9 and 116 MB at 65,536,
// 65,537 and 262,145 samples, the caller's captures included: 273, 220 and
// 222 bytes a point, the first the most for its captures).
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
