#include "align_cc_impl.h"

#include "calibration_file.h"

#include <gnuradio/io_signature.h>

#include <algorithm>
#include <sched.h>
#include <stdexcept>
#include <thread>

namespace gr {
namespace nalvor {
namespace {

retune_policy policy_of(const std::string& a_Name) {
    if (a_Name == "keep")
        return retune_policy::keep;
    if (a_Name == "hold")
        return retune_policy::hold;
    if (a_Name == "drop")
        return retune_policy::drop;
    throw std::invalid_argument("on_retune must be 'keep', 'hold' or 'drop', not '" + a_Name + "'");
}

const char* policy_name(retune_policy a_Policy) {
    return a_Policy == retune_policy::keep ? "keep" : a_Policy == retune_policy::hold ? "hold" : "drop";
}

int checked_channels(int a_nChannels) {
    if (a_nChannels < 1)
        throw std::invalid_argument("align_cc: nchan must be at least 1");
    return a_nChannels;
}

// Items of history asked for: more than the look-back needs, to have larger
// buffers (see the constructor).
constexpr int kBufferHistory = 1 << 16;
static_assert(kBufferHistory >= channel_aligner::kBehind, "the history holds the look-back");

// Outputs per channel from which a call shifts its channels on the pool:
// below, waking the threads costs more than it saves.
constexpr std::int64_t kPoolLeast = 8192;

// Threads besides the scheduler's: one per further channel, as far as the
// process has cores for them.
unsigned pool_threads(int a_nChannels) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const unsigned cores = sched_getaffinity(0, sizeof set, &set) == 0
                               ? static_cast<unsigned>(std::max(1, CPU_COUNT(&set)))
                               : std::max(1u, std::thread::hardware_concurrency());
    return std::min(static_cast<unsigned>(a_nChannels), cores) - 1;
}

correction_set identity(int a_nChannels, int a_nReference, const std::string& a_Source) {
    correction_set s;
    s.reference = a_nReference;
    s.source = a_Source;
    for (int c = 0; c < a_nChannels; ++c)
        s.channels.push_back(correction{});
    return s;
}

} // namespace

align_cc::sptr align_cc::make(int nchan, int reference, const std::string& calibration, const std::string& on_retune) {
    return gnuradio::make_block_sptr<align_cc_impl>(nchan, reference, calibration, on_retune);
}

align_cc_impl::align_cc_impl(int nchan, int reference, const std::string& calibration, const std::string& on_retune)
    : gr::block("align_cc", gr::io_signature::make(checked_channels(nchan), nchan, sizeof(gr_complex)),
                gr::io_signature::make(nchan, nchan, sizeof(gr_complex))),
      d_nchan(nchan), d_reference(reference), d_policy(policy_of(on_retune)),
      d_channels(static_cast<std::size_t>(nchan)), d_pool(pool_threads(nchan)),
      d_current(identity(nchan, reference, "none")) {
    if (reference < 0 || reference >= nchan)
        throw std::invalid_argument("align_cc: reference " + std::to_string(reference) + " is not a channel of " +
                                    std::to_string(nchan));
    set_tag_propagation_policy(TPP_ONE_TO_ONE);
    // The history holds the look-back of the longest negative delay; asked
    // for much longer, it makes the scheduler size the buffers before the
    // block at twice that at least, and with the block's own outputs as
    // large, its calls grow from a few thousand outputs to tens of
    // thousands, long enough to shift the channels side by side. Half of
    // such a buffer is history: with 32768 items the calls held 9000-12000
    // outputs, half of them too few for the pool; with 65536, two cores
    // formed about a tenth more per second.
    set_history(kBufferHistory + 1);
    set_min_output_buffer(2 * kBufferHistory);
    message_port_register_in(pmt::mp("calibration"));
    message_port_register_out(pmt::mp("status"));
    if (!calibration.empty())
        load_calibration(calibration);
    set_msg_handler(pmt::mp("calibration"), [this](const pmt::pmt_t& msg) { handle_calibration(msg); });
}

void align_cc_impl::load_calibration(const std::string& path) {
    // No file: every channel copied, as before any correction.
    queue(path.empty() ? identity(d_nchan, d_reference, "file") : load_calibration_file(path));
}

void align_cc_impl::set_corrections(const std::vector<double>& delays, const std::vector<double>& phases,
                                    const std::vector<double>& gains) {
    queue(corrections_of(d_reference, delays, phases, gains, "call"));
}

void align_cc_impl::queue(correction_set corrections) {
    check_corrections(corrections, d_nchan, d_reference);
    const std::lock_guard<std::mutex> lock(d_lock);
    d_pending = std::move(corrections);
}

void align_cc_impl::handle_calibration(const pmt::pmt_t& msg) {
    try {
        queue(corrections_of_message(msg));
    } catch (const std::exception& e) {
        d_logger->warn("calibration message refused, the correction in force stays: {}", e.what());
    }
}

std::vector<double> align_cc_impl::delays() const {
    const std::lock_guard<std::mutex> lock(d_lock);
    std::vector<double> v;
    for (const correction& c : d_current.channels)
        v.push_back(c.copy ? 0.0 : c.time);
    return v;
}

std::vector<double> align_cc_impl::phases() const {
    const std::lock_guard<std::mutex> lock(d_lock);
    std::vector<double> v;
    for (const correction& c : d_current.channels)
        v.push_back(c.copy ? 0.0 : c.phase);
    return v;
}

std::vector<double> align_cc_impl::gains() const {
    const std::lock_guard<std::mutex> lock(d_lock);
    std::vector<double> v;
    for (const correction& c : d_current.channels)
        v.push_back(c.copy ? 1.0 : c.gain);
    return v;
}

bool align_cc_impl::stale() const {
    const std::lock_guard<std::mutex> lock(d_lock);
    return d_stale;
}

std::int64_t align_cc_impl::ahead() const {
    std::int64_t most = 0;
    const auto widest = [&most](const correction_set& a_Set) {
        for (const correction& c : a_Set.channels)
            most = std::max(most, channel_aligner::ahead(c));
    };
    widest(d_current);
    if (d_pending)
        widest(*d_pending);
    return most;
}

void align_cc_impl::forecast(int noutput_items, gr_vector_int& ninput_items_required) {
    std::int64_t more = 0;
    {
        const std::lock_guard<std::mutex> lock(d_lock);
        more = ahead();
    }
    for (int& n : ninput_items_required)
        n = noutput_items + static_cast<int>(more) + kBufferHistory;
}

void align_cc_impl::tag_switch(std::uint64_t at) {
    const bool held = d_state == state::held;
    for (int c = 0; c < d_nchan; ++c) {
        const correction& k = d_current.channels[static_cast<std::size_t>(c)];
        const double t = k.copy ? 0.0 : k.time, p = k.copy ? 0.0 : k.phase, g = k.copy ? 1.0 : k.gain;
        const auto out = static_cast<unsigned>(c);
        add_item_tag(out, at, pmt::mp("time_est"), pmt::from_double(t), alias_pmt());
        add_item_tag(out, at, pmt::mp("phase_est"), pmt::from_double(p), alias_pmt());
        add_item_tag(out, at, pmt::mp("amp_est"), pmt::from_double(g), alias_pmt());
        pmt::pmt_t d = pmt::make_dict();
        d = pmt::dict_add(d, pmt::mp("channel"), pmt::from_long(c));
        d = pmt::dict_add(d, pmt::mp("reference"), pmt::from_long(d_reference));
        d = pmt::dict_add(d, pmt::mp("delay_samples"), pmt::from_double(t));
        d = pmt::dict_add(d, pmt::mp("phase_rad"), pmt::from_double(p));
        d = pmt::dict_add(d, pmt::mp("gain"), pmt::from_double(g));
        d = pmt::dict_add(d, pmt::mp("source"), pmt::mp(d_current.source));
        d = pmt::dict_add(d, pmt::mp("stale"), pmt::from_bool(d_stale));
        d = pmt::dict_add(d, pmt::mp("held"), pmt::from_bool(held));
        d = pmt::dict_add(d, pmt::mp("on_retune"), pmt::mp(policy_name(d_policy)));
        add_item_tag(out, at, pmt::mp("nalvor_cal"), d, alias_pmt());
    }
    publish_status(at);
}

void align_cc_impl::publish_status(std::uint64_t at) {
    const auto n = static_cast<std::size_t>(d_nchan);
    pmt::pmt_t delays = pmt::make_f64vector(n, 0.0), phases = pmt::make_f64vector(n, 0.0),
               gains = pmt::make_f64vector(n, 1.0);
    for (std::size_t c = 0; c < n; ++c) {
        const correction& k = d_current.channels[c];
        if (!k.copy) {
            pmt::f64vector_set(delays, c, k.time);
            pmt::f64vector_set(phases, c, k.phase);
            pmt::f64vector_set(gains, c, k.gain);
        }
    }
    pmt::pmt_t d = pmt::make_dict();
    d = pmt::dict_add(d, pmt::mp("sample"), pmt::from_uint64(at));
    d = pmt::dict_add(d, pmt::mp("source"), pmt::mp(d_current.source));
    d = pmt::dict_add(d, pmt::mp("stale"), pmt::from_bool(d_stale));
    d = pmt::dict_add(d, pmt::mp("held"), pmt::from_bool(d_state == state::held));
    d = pmt::dict_add(d, pmt::mp("on_retune"), pmt::mp(policy_name(d_policy)));
    if (d_freq)
        d = pmt::dict_add(d, pmt::mp("rx_freq"), pmt::from_double(*d_freq));
    d = pmt::dict_add(d, pmt::mp("reference"), pmt::from_long(d_reference));
    d = pmt::dict_add(d, pmt::mp("delays"), delays);
    d = pmt::dict_add(d, pmt::mp("phases"), phases);
    d = pmt::dict_add(d, pmt::mp("gains"), gains);
    message_port_pub(pmt::mp("status"), d);
}

void align_cc_impl::switch_to(const correction_set& corrections, std::uint64_t at, bool stale) {
    {
        const std::lock_guard<std::mutex> lock(d_lock);
        d_current = corrections;
        d_stale = stale;
    }
    tag_switch(at);
}

void align_cc_impl::on_retune(std::uint64_t at, double freq) {
    const bool first = !d_freq;
    d_freq = freq;
    if (first)
        return;
    if (d_policy == retune_policy::keep) {
        correction_set same = d_current;
        same.source = "retune";
        switch_to(same, at, true);
    } else if (d_policy == retune_policy::drop) {
        switch_to(identity(d_nchan, d_reference, "retune"), at, true);
    } else {
        d_state = state::held;
        correction_set same = d_current;
        same.source = "retune";
        switch_to(same, at, true);
    }
}

std::optional<std::pair<std::uint64_t, double>> align_cc_impl::next_retune(std::uint64_t from, std::uint64_t to) {
    std::optional<std::pair<std::uint64_t, double>> first;
    std::vector<gr::tag_t> tags;
    for (int c = 0; c < d_nchan; ++c) {
        get_tags_in_range(tags, static_cast<unsigned>(c), from, to, pmt::mp("rx_freq"));
        for (const gr::tag_t& t : tags) {
            if (!pmt::is_number(t.value))
                continue;
            const double f = pmt::to_double(t.value);
            if (d_freq && f == *d_freq)
                continue;
            if (!first || t.offset < first->first)
                first = std::make_pair(t.offset, f);
        }
    }
    return first;
}

int align_cc_impl::general_work(int noutput_items, gr_vector_int& ninput_items, gr_vector_const_void_star& input_items,
                                gr_vector_void_star& output_items) {
    const std::uint64_t m0 = nitems_written(0);
    std::optional<correction_set> pending;
    {
        const std::lock_guard<std::mutex> lock(d_lock);
        pending.swap(d_pending);
    }
    if (pending) {
        d_state = state::aligned;
        switch_to(*pending, m0, false);
    }
    // Inputs past the history's kBufferHistory, which come first.
    int available = noutput_items + static_cast<int>(ahead());
    for (int n : ninput_items)
        available = std::min(available, n - kBufferHistory);
    const std::int64_t produce = std::min<std::int64_t>(noutput_items, available - ahead());
    if (produce <= 0)
        return 0;
    // The outputs in runs of one correction, cut at retunes.
    const std::uint64_t m1 = m0 + static_cast<std::uint64_t>(produce);
    d_runs.clear();
    for (std::uint64_t at = m0; at < m1;) {
        const std::optional<std::pair<std::uint64_t, double>> retune = next_retune(at, m1);
        const std::uint64_t end = retune ? retune->first : m1;
        if (end > at)
            d_runs.push_back(run{at, end, d_current, d_state == state::held});
        at = end;
        if (retune)
            on_retune(retune->first, retune->second);
    }
    // Each channel on its own, from the inputs the scheduler keeps (the
    // history before m0); side by side when the call is long enough to pay
    // for waking the pool.
    const auto one_channel = [&](std::size_t c) {
        const input_span in{static_cast<const gr_complex*>(input_items[c]) + kBufferHistory,
                            static_cast<std::int64_t>(m0), kBufferHistory, ninput_items[c] - kBufferHistory};
        auto* out = static_cast<gr_complex*>(output_items[c]);
        for (const run& r : d_runs) {
            gr_complex* to = out + (r.first - m0);
            const auto count = static_cast<std::size_t>(r.end - r.first);
            if (r.held)
                std::fill(to, to + count, gr_complex(0, 0));
            else
                d_channels[c].form(r.corrections.channels[c], in, static_cast<std::int64_t>(r.first), count, to);
        }
    };
    if (produce >= kPoolLeast)
        d_pool.run(static_cast<std::size_t>(d_nchan), one_channel);
    else
        for (std::size_t c = 0; c < static_cast<std::size_t>(d_nchan); ++c)
            one_channel(c);
    consume_each(static_cast<int>(produce));
    return static_cast<int>(produce);
}

} // namespace nalvor
} // namespace gr
