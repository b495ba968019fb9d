#include "stream_clock.h"

#include <cmath>

namespace gr {
namespace nalvor {
namespace {

std::optional<double> number_of(const pmt::pmt_t& a_Value) {
    if (pmt::is_number(a_Value) && !pmt::is_complex(a_Value))
        return pmt::to_double(a_Value);
    return std::nullopt;
}

} // namespace

bool stream_clock::take(const pmt::pmt_t& a_Key, const pmt::pmt_t& a_Value, std::uint64_t a_nOffset) {
    if (pmt::eq(a_Key, pmt::mp("rx_freq")) || pmt::eq(a_Key, pmt::mp("rx_rate"))) {
        const std::optional<double> v = number_of(a_Value);
        if (!v)
            return false;
        std::optional<double>& kept = pmt::eq(a_Key, pmt::mp("rx_freq")) ? d_freq : d_rate;
        const bool changed = kept && *kept != *v;
        kept = v;
        return changed;
    }
    if (!pmt::eq(a_Key, pmt::mp("rx_time")) || !pmt::is_tuple(a_Value) || pmt::length(a_Value) != 2)
        return false;
    const pmt::pmt_t whole = pmt::tuple_ref(a_Value, 0), fraction = pmt::tuple_ref(a_Value, 1);
    if (!pmt::is_number(whole) || !pmt::is_number(fraction))
        return false;
    const anchor now{a_nOffset,
                     pmt::is_uint64(whole) ? pmt::to_uint64(whole) : static_cast<std::uint64_t>(pmt::to_double(whole)),
                     pmt::to_double(fraction)};
    bool jumped = false;
    if (d_anchor) {
        if (!d_rate) {
            jumped = true;
        } else {
            const std::optional<std::pair<std::uint64_t, double>> expected = time_at(a_nOffset);
            const double off = (static_cast<double>(now.seconds) - static_cast<double>(expected->first)) +
                               (now.fraction - expected->second);
            jumped = std::fabs(off) * *d_rate > 0.5;
        }
    }
    d_anchor = now;
    return jumped;
}

std::optional<std::pair<std::uint64_t, double>> stream_clock::time_at(std::uint64_t a_nOffset) const {
    if (!d_anchor || !d_rate)
        return std::nullopt;
    const double since = (static_cast<double>(a_nOffset) - static_cast<double>(d_anchor->offset)) / *d_rate;
    const double t = d_anchor->fraction + since;
    const double whole = std::floor(t);
    return std::make_pair(d_anchor->seconds + static_cast<std::uint64_t>(static_cast<std::int64_t>(whole)), t - whole);
}

} // namespace nalvor
} // namespace gr
