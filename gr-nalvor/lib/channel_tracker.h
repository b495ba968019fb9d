// Tracking of one channel's block estimates as `nalvor track` does it
// (NalvorTrackBlocks), while they arrive: the blocks of the current course
// are kept, up to the last kTrackWindow, and the newest block's point is
// taken from a track over them. A jump starts a new course at its block.
#ifndef INCLUDED_NALVOR_CHANNEL_TRACKER_H
#define INCLUDED_NALVOR_CHANNEL_TRACKER_H

#include "nalvor_analysis.h"

#include <vector>

namespace gr {
namespace nalvor {

class channel_tracker {
public:
    // The newest block and its time (strictly after the last one of the
    // course). Returns false, keeping nothing, when the track refuses it.
    bool add(const NalvorEstimate& a_Est, double a_fTime, NalvorTrackPoint& a_Point);
    // The stream broke (retune, lost samples): the next block starts a course.
    void restart() { d_Blocks.clear(), d_Times.clear(); }
    int course() const { return d_nCourse; }

private:
    std::vector<NalvorEstimate> d_Blocks;
    std::vector<double> d_Times;
    int d_nCourse = 0;
};

} // namespace nalvor
} // namespace gr

#endif
