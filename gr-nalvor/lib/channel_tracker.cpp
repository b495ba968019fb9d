#include "channel_tracker.h"

namespace gr {
namespace nalvor {
namespace {

// The track predicts a block from the up to 8 blocks of its course before it;
// twice that keeps the newest block's prediction and tests as in a track of
// the whole sequence.
constexpr std::size_t kTrackWindow = 17;

} // namespace

bool channel_tracker::add(const NalvorEstimate& a_Est, double a_fTime, NalvorTrackPoint& a_Point) {
    d_Blocks.push_back(a_Est);
    d_Times.push_back(a_fTime);
    if (d_Blocks.size() > kTrackWindow) {
        d_Blocks.erase(d_Blocks.begin());
        d_Times.erase(d_Times.begin());
    }
    std::vector<NalvorTrackPoint> points(d_Blocks.size());
    if (NalvorTrackBlocks(d_Blocks.data(), d_Times.data(), static_cast<int>(d_Blocks.size()), points.data()) != 0) {
        d_Blocks.pop_back();
        d_Times.pop_back();
        return false;
    }
    a_Point = points.back();
    if (a_Point.phase_jump || a_Point.delay_jump) {
        ++d_nCourse;
        d_Blocks.erase(d_Blocks.begin(), d_Blocks.end() - 1);
        d_Times.erase(d_Times.begin(), d_Times.end() - 1);
    }
    return true;
}

} // namespace nalvor
} // namespace gr
