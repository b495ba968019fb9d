// What the stream's tags say of its time, rate and tuning (rx_time, rx_rate,
// rx_freq, as hardware sources emit them), and when they break the stream
// into courses that no estimate may span.
#ifndef INCLUDED_NALVOR_STREAM_CLOCK_H
#define INCLUDED_NALVOR_STREAM_CLOCK_H

#include <pmt/pmt.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace gr {
namespace nalvor {

class stream_clock {
public:
    // Takes the tag of a_Key at a_nOffset; true when it starts a new course:
    // another rx_freq or rx_rate than before, or an rx_time that is not where
    // the samples since the last one put the clock (more than half a sample
    // off; any later rx_time while the rate is unknown).
    bool take(const pmt::pmt_t& a_Key, const pmt::pmt_t& a_Value, std::uint64_t a_nOffset);

    std::optional<double> rate() const { return d_rate; }
    std::optional<double> freq() const { return d_freq; }
    // The time of sample a_nOffset as (whole seconds, fraction), when known.
    std::optional<std::pair<std::uint64_t, double>> time_at(std::uint64_t a_nOffset) const;

private:
    struct anchor {
        std::uint64_t offset, seconds;
        double fraction;
    };
    std::optional<double> d_rate, d_freq;
    std::optional<anchor> d_anchor;
};

} // namespace nalvor
} // namespace gr

#endif
