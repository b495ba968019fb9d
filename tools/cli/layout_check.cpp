#include "layout_check.h"

#include "nalvor_analysis.h"

#include <algorithm>
#include <cstdio>

namespace nalvor_cli {
namespace {

// A coherent array at a workable SNR keeps most pairs well above this; below
// it for all pairs, the layout is the likelier cause.
constexpr double kCollapsed = 0.6;
// Another layout must reach this, and beat the given one by kMargin, to be
// named: a few pairs of a real array are never that much better by chance.
constexpr double kConvincing = 0.9;
constexpr double kMargin = 0.1;
constexpr std::uint64_t kProbeSamples = 16384;

// The highest coherence of any channel against channel 0 over the first
// samples, the files read as a_nChannels interleaved channels; -1 when that
// layout does not fit them.
double ProbeCoherence(const std::vector<std::string>& a_Paths, const CReadRequest& a_Read, int a_nChannels) {
    CReadRequest read = a_Read;
    read.m_nChannels = a_nChannels;
    try {
        const CChannelSet set = OpenChannelSet(a_Paths, read);
        const std::uint64_t n = std::min(kProbeSamples, set.Samples());
        std::vector<Ipp64fc> ref(n), other(n);
        set.Read(0, 0, n, ref.data());
        double best = -1;
        for (int c = 1; c < set.Channels(); ++c) {
            set.Read(c, 0, n, other.data());
            NalvorEstimate e{};
            if (NalvorEstimateRefined(ref.data(), other.data(), static_cast<int>(n), &e) == 0)
                best = std::max(best, e.coherence);
        }
        return best;
    } catch (const std::exception&) {
        return -1; // the layout does not divide the files, or they hold no signal there
    }
}

} // namespace

void WarnOfLayout(const char* a_Command, const std::vector<std::string>& a_Paths, const CReadRequest& a_Read,
                  std::optional<double> a_fBest) {
    if (!a_Read.m_nChannels)
        return;
    const int k = *a_Read.m_nChannels;
    const double best = a_fBest ? *a_fBest : ProbeCoherence(a_Paths, a_Read, k);
    if (best < 0)
        return;
    for (const int other : {2 * k, k % 2 == 0 ? k / 2 : 0}) {
        if (other < 2)
            continue;
        const double probe = ProbeCoherence(a_Paths, a_Read, other);
        if (probe > kConvincing && probe > best + kMargin) {
            std::fprintf(stderr,
                         "nalvor %s: warning: read as %d interleaved channels the files give coherence %.3f, as "
                         "--channels %d at most %.3f: check --channels\n",
                         a_Command, other, probe, k, best);
            return;
        }
    }
    if (best < kCollapsed)
        std::fprintf(stderr,
                     "nalvor %s: warning: every channel's coherence with the reference is below %.1f (highest %.3f): "
                     "check that the files hold --channels %d interleaved channels\n",
                     a_Command, kCollapsed, best, k);
}

} // namespace nalvor_cli
