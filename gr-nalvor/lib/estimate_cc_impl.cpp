#include "estimate_cc_impl.h"

#include <gnuradio/block_detail.h>
#include <gnuradio/buffer_reader.h>
#include <gnuradio/io_signature.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>
#include <stdexcept>

namespace gr {
namespace nalvor {
namespace {

int checked_channels(int a_nChannels) {
    if (a_nChannels < 2)
        throw std::invalid_argument("estimate_cc: nchan must be at least 2 (a reference and a channel)");
    return a_nChannels;
}

// One channel's estimate against the reference, or why there is none.
channel_estimate estimate_channel(const std::vector<Ipp64fc>& a_Ref, const std::vector<Ipp64fc>& a_Other,
                                  int a_nChannel) {
    channel_estimate c;
    c.channel = a_nChannel;
    if (NalvorEstimateRefined(a_Ref.data(), a_Other.data(), static_cast<int>(a_Ref.size()), &c.est) != 0) {
        c.error = NalvorAnalysisLastError();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        c.est = NalvorEstimate{};
        c.est.time = c.est.phase = c.est.gain = nan;
        c.est.time_std = c.est.phase_std = c.est.gain_std = c.est.coherence = nan;
    } else if (c.est.flags & NALVOR_FLAG_NO_SIGNAL) {
        // The values are those of a noise peak: shown, never tracked, saved or applied.
        c.error = "no signal common with the reference (no_signal)";
    }
    return c;
}

channel_estimate reference_entry(int a_nChannel, int a_nSamples) {
    channel_estimate c;
    c.channel = a_nChannel;
    c.est.gain = 1;
    c.est.coherence = 1;
    c.est.samples_used = a_nSamples;
    return c;
}

} // namespace

estimate_cc::sptr estimate_cc::make(int nchan, int block, int hop, int reference) {
    return gnuradio::make_block_sptr<estimate_cc_impl>(nchan, block, hop, reference);
}

estimate_cc_impl::estimate_cc_impl(int nchan, int block_length, int hop, int reference)
    : gr::block("estimate_cc", gr::io_signature::make(checked_channels(nchan), nchan, sizeof(gr_complex)),
                gr::io_signature::make(0, 0, 0)),
      d_nchan(nchan), d_reference(reference), d_layout(block_length, hop), d_Buffers(static_cast<std::size_t>(nchan)),
      d_Trackers(static_cast<std::size_t>(nchan)), d_Port(pmt::mp("estimates")) {
    if (reference < 0 || reference >= nchan)
        throw std::invalid_argument("estimate_cc: reference " + std::to_string(reference) + " is not a channel of " +
                                    std::to_string(nchan));
    message_port_register_out(d_Port);
}

void estimate_cc_impl::new_course(std::uint64_t a_nAt) {
    finish(); // tracked in its own course
    d_nCourse = a_nAt;
    d_nIndex = 0;
    d_nNext = a_nAt;
    for (std::vector<Ipp64fc>& b : d_Buffers)
        b.clear();
    for (channel_tracker& t : d_Trackers)
        t.restart();
    ++d_nCourses;
}

void estimate_cc_impl::estimate_block() {
    in_flight f;
    estimates_message& m = f.message;
    m.start_sample = d_nNext;
    m.samples = d_layout.block();
    m.reference = d_reference;
    m.course = d_nCourses.load() - 1;
    m.rx_time = d_Clock.time_at(d_nNext);
    m.rx_freq = d_Clock.freq();
    m.sample_rate = d_Clock.rate();
    f.time = d_layout.time(d_nNext, d_Clock.rate());
    f.samples = std::make_shared<const std::vector<std::vector<Ipp64fc>>>(d_Buffers);
    const std::vector<Ipp64fc>& ref = (*f.samples)[static_cast<std::size_t>(d_reference)];
    for (int c = 0; c < d_nchan; ++c)
        if (c != d_reference)
            f.results.push_back(std::async(std::launch::async, estimate_channel, std::cref(ref),
                                           std::cref((*f.samples)[static_cast<std::size_t>(c)]), c));
    finish(); // one block in flight at most; tracked in block order
    d_Flight = std::move(f);
}

bool estimate_cc_impl::in_flight_ready() const {
    for (const std::future<channel_estimate>& r : d_Flight->results)
        if (r.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return false;
    return true;
}

void estimate_cc_impl::finish() {
    if (!d_Flight)
        return;
    in_flight f = std::move(*d_Flight);
    d_Flight.reset();
    estimates_message& m = f.message;
    std::size_t next = 0;
    for (int c = 0; c < d_nchan; ++c) {
        if (c == d_reference) {
            m.channels.push_back(reference_entry(c, static_cast<int>(d_layout.block())));
            continue;
        }
        channel_estimate e = f.results[next++].get();
        channel_tracker& tracker = d_Trackers[static_cast<std::size_t>(c)];
        NalvorTrackPoint p{};
        if (e.error.empty() && !tracker.add(e.est, f.time, p))
            e.error = NalvorAnalysisLastError();
        e.phase_jump = p.phase_jump != 0;
        e.delay_jump = p.delay_jump != 0;
        e.course = tracker.course();
        m.channels.push_back(e);
    }
    ++d_nEstimated;
    message_port_pub(d_Port, to_pmt(m));
}

bool estimate_cc_impl::input_ended() {
    for (int c = 0; c < d_nchan; ++c)
        if (detail()->input(static_cast<unsigned>(c))->done())
            return true;
    return false;
}

bool estimate_cc_impl::stop() {
    finish();
    return true;
}

void estimate_cc_impl::take(const gr_vector_const_void_star& input_items, std::uint64_t a_nFrom, std::uint64_t a_nTo) {
    std::uint64_t p = a_nFrom;
    while (p < a_nTo) {
        if (p < d_nNext) { // between blocks
            p = std::min(a_nTo, d_nNext);
            continue;
        }
        // The buffers hold [d_nNext, p): the block so far.
        const std::uint64_t end = std::min(a_nTo, d_nNext + d_layout.block());
        for (int c = 0; c < d_nchan; ++c) {
            const gr_complex* in =
                static_cast<const gr_complex*>(input_items[static_cast<std::size_t>(c)]) + (p - d_nRead);
            std::vector<Ipp64fc>& b = d_Buffers[static_cast<std::size_t>(c)];
            // Grown once, then widened by a loop the compiler vectorises.
            const std::size_t had = b.size(), n = static_cast<std::size_t>(end - p);
            b.resize(had + n);
            Ipp64fc* to = b.data() + had;
            for (std::size_t i = 0; i < n; ++i) {
                to[i].re = in[i].real();
                to[i].im = in[i].imag();
            }
        }
        p = end;
        if (p < d_nNext + d_layout.block())
            break;
        estimate_block();
        // Overlapping blocks keep what the next one shares.
        const std::uint64_t drop = std::min(d_layout.hop(), d_layout.block());
        for (std::vector<Ipp64fc>& b : d_Buffers)
            b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(drop));
        d_nNext = d_layout.start(d_nCourse, ++d_nIndex);
    }
}

// While a block is in flight the last sample is held back, unconsumed: at
// the end of a stream the scheduler then calls once more with it, and the
// block's message goes out before this block (and its subscribers) end.
// With only that sample left, another call waits for new input (or for the
// end): no call spins while the estimates run.
void estimate_cc_impl::forecast(int, gr_vector_int& ninput_items_required) {
    const int least = d_Flight && !input_ended() ? 2 : 1;
    for (int& n : ninput_items_required)
        n = least;
}

int estimate_cc_impl::general_work(int, gr_vector_int& ninput_items, gr_vector_const_void_star& input_items,
                                   gr_vector_void_star&) {
    d_nRead = nitems_read(0);
    int items = ninput_items[0];
    for (int n : ninput_items)
        items = std::min(items, n);
    const std::uint64_t end = d_nRead + static_cast<std::uint64_t>(items);
    std::vector<gr::tag_t> tags, all;
    for (int c = 0; c < d_nchan; ++c) {
        get_tags_in_range(tags, static_cast<unsigned>(c), d_nTaken, end);
        all.insert(all.end(), tags.begin(), tags.end());
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const gr::tag_t& a_A, const gr::tag_t& a_B) { return a_A.offset < a_B.offset; });
    std::uint64_t at = d_nTaken;
    for (const gr::tag_t& t : all) {
        take(input_items, at, t.offset);
        at = t.offset;
        if (d_Clock.take(t.key, t.value, t.offset))
            new_course(t.offset);
    }
    take(input_items, at, end);
    d_nTaken = std::max(d_nTaken, end);
    if (d_Flight && (in_flight_ready() || input_ended()))
        finish();
    const int consumed = d_Flight ? items - 1 : items;
    consume_each(consumed);
    return 0;
}

} // namespace nalvor
} // namespace gr
