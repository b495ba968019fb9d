#ifndef INCLUDED_NALVOR_ESTIMATE_CC_IMPL_H
#define INCLUDED_NALVOR_ESTIMATE_CC_IMPL_H

#include "block_layout.h"
#include "channel_tracker.h"
#include "estimates_message.h"
#include "stream_clock.h"

#include <gnuradio/nalvor/estimate_cc.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>

namespace gr {
namespace nalvor {

class estimate_cc_impl : public estimate_cc {
public:
    estimate_cc_impl(int nchan, int block_length, int hop, int reference);

    std::uint64_t blocks_estimated() const override { return d_nEstimated.load(); }
    int courses() const override { return d_nCourses.load(); }

    void forecast(int noutput_items, gr_vector_int& ninput_items_required) override;
    int general_work(int noutput_items, gr_vector_int& ninput_items, gr_vector_const_void_star& input_items,
                     gr_vector_void_star& output_items) override;
    bool stop() override;

private:
    // Takes the samples [a_nFrom, a_nTo) of every channel, estimating each
    // block they complete.
    void take(const gr_vector_const_void_star& input_items, std::uint64_t a_nFrom, std::uint64_t a_nTo);
    void estimate_block();
    // Waits for the block in flight, tracks it and publishes its message.
    void finish();
    bool in_flight_ready() const;
    bool input_ended();
    void new_course(std::uint64_t a_nAt);

    const int d_nchan, d_reference;
    const block_layout d_layout;
    std::uint64_t d_nRead = 0;                   // position of input_items[c][0]
    std::uint64_t d_nTaken = 0;                  // samples taken so far (one may be held back, not consumed)
    std::uint64_t d_nCourse = 0;                 // first sample of the course
    std::uint64_t d_nIndex = 0;                  // the next block's index in the course
    std::uint64_t d_nNext = 0;                   // start of the next block
    std::vector<std::vector<Ipp64fc>> d_Buffers; // [d_nNext, d_nNext + size) of each channel
    std::vector<channel_tracker> d_Trackers;
    stream_clock d_Clock;
    std::atomic<std::uint64_t> d_nEstimated{0};
    std::atomic<int> d_nCourses{1};
    const pmt::pmt_t d_Port;

    // A block being estimated on other threads while the stream goes on (a
    // hardware source must not wait for the estimates).
    struct in_flight {
        estimates_message message;
        double time = 0;
        std::shared_ptr<const std::vector<std::vector<Ipp64fc>>> samples;
        std::vector<std::future<channel_estimate>> results;
    };
    std::optional<in_flight> d_Flight;
};

} // namespace nalvor
} // namespace gr

#endif
