#include "estimates_message.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace gr {
namespace nalvor {
namespace {

struct flag_name {
    int bit;
    const char* name;
};
const flag_name kFlags[] = {{NALVOR_FLAG_LOW_SNR, "low_snr"},         {NALVOR_FLAG_FALLBACK, "fallback"},
                            {NALVOR_FLAG_LARGE_DELAY, "large_delay"}, {NALVOR_FLAG_INCONSISTENT, "inconsistent"},
                            {NALVOR_FLAG_AMBIGUOUS, "ambiguous"},     {NALVOR_FLAG_NO_SIGNAL, "no_signal"}};

pmt::pmt_t key(const char* a_Name) { return pmt::mp(a_Name); }

pmt::pmt_t channel_pmt(const channel_estimate& a_C) {
    const NalvorEstimate& e = a_C.est;
    const std::vector<std::string> names = flag_names(e.flags);
    pmt::pmt_t flags = pmt::make_vector(names.size(), pmt::PMT_NIL);
    for (std::size_t i = 0; i < names.size(); ++i)
        pmt::vector_set(flags, i, pmt::mp(names[i]));
    pmt::pmt_t d = pmt::make_dict();
    d = pmt::dict_add(d, key("channel"), pmt::from_long(a_C.channel));
    d = pmt::dict_add(d, key("delay_samples"), pmt::from_double(e.time));
    d = pmt::dict_add(d, key("phase_rad"), pmt::from_double(e.phase));
    d = pmt::dict_add(d, key("gain"), pmt::from_double(e.gain));
    d = pmt::dict_add(d, key("delay_std_samples"), pmt::from_double(e.time_std));
    d = pmt::dict_add(d, key("phase_std_rad"), pmt::from_double(e.phase_std));
    d = pmt::dict_add(d, key("gain_std"), pmt::from_double(e.gain_std));
    d = pmt::dict_add(d, key("coherence"), pmt::from_double(e.coherence));
    d = pmt::dict_add(d, key("phase_jump"), pmt::from_bool(a_C.phase_jump));
    d = pmt::dict_add(d, key("delay_jump"), pmt::from_bool(a_C.delay_jump));
    d = pmt::dict_add(d, key("flags"), flags);
    d = pmt::dict_add(d, key("course"), pmt::from_long(a_C.course));
    d = pmt::dict_add(d, key("samples_used"), pmt::from_long(e.samples_used));
    if (!a_C.error.empty())
        d = pmt::dict_add(d, key("error"), pmt::mp(a_C.error));
    return d;
}

bool flag_at(const pmt::pmt_t& a_Dict, const char* a_Key) {
    const pmt::pmt_t v = pmt::dict_ref(a_Dict, key(a_Key), pmt::PMT_F);
    return pmt::is_bool(v) && pmt::to_bool(v);
}

std::vector<pmt::pmt_t> items_of(const pmt::pmt_t& a_Seq) {
    std::vector<pmt::pmt_t> items;
    if (pmt::is_vector(a_Seq)) {
        for (std::size_t i = 0; i < pmt::length(a_Seq); ++i)
            items.push_back(pmt::vector_ref(a_Seq, i));
    } else if (pmt::is_tuple(a_Seq)) {
        for (std::size_t i = 0; i < pmt::length(a_Seq); ++i)
            items.push_back(pmt::tuple_ref(a_Seq, i));
    } else if (pmt::is_pair(a_Seq) || pmt::is_null(a_Seq)) {
        for (pmt::pmt_t p = a_Seq; pmt::is_pair(p); p = pmt::cdr(p))
            items.push_back(pmt::car(p));
    } else {
        throw std::invalid_argument("'channels' is not a list");
    }
    return items;
}

channel_estimate channel_from_pmt(const pmt::pmt_t& a_D, std::size_t a_nIndex) {
    const std::string where = "channels[" + std::to_string(a_nIndex) + "]";
    if (!pmt::is_dict(a_D))
        throw std::invalid_argument(where + " is not a dictionary");
    channel_estimate c;
    c.channel = static_cast<int>(required_number(a_D, "channel", where));
    NalvorEstimate& e = c.est;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    e.time = number_at(a_D, "delay_samples").value_or(nan);
    e.phase = number_at(a_D, "phase_rad").value_or(nan);
    e.gain = number_at(a_D, "gain").value_or(nan);
    e.time_std = number_at(a_D, "delay_std_samples").value_or(0);
    e.phase_std = number_at(a_D, "phase_std_rad").value_or(0);
    e.gain_std = number_at(a_D, "gain_std").value_or(0);
    e.coherence = number_at(a_D, "coherence").value_or(1);
    e.samples_used = static_cast<int>(number_at(a_D, "samples_used").value_or(0));
    const pmt::pmt_t flags = pmt::dict_ref(a_D, key("flags"), pmt::PMT_NIL);
    std::vector<std::string> names;
    if (!pmt::is_null(flags))
        for (const pmt::pmt_t& f : items_of(flags))
            if (pmt::is_symbol(f))
                names.push_back(pmt::symbol_to_string(f));
    e.flags = flag_bits(names);
    c.phase_jump = flag_at(a_D, "phase_jump");
    c.delay_jump = flag_at(a_D, "delay_jump");
    c.course = static_cast<int>(number_at(a_D, "course").value_or(0));
    const pmt::pmt_t err = pmt::dict_ref(a_D, key("error"), pmt::PMT_NIL);
    if (pmt::is_symbol(err))
        c.error = pmt::symbol_to_string(err);
    else if (!std::isfinite(e.time) || !std::isfinite(e.phase) || !std::isfinite(e.gain))
        c.error = "no finite delay_samples, phase_rad and gain";
    return c;
}

} // namespace

std::vector<std::string> flag_names(int a_nFlags) {
    std::vector<std::string> names;
    for (const flag_name& f : kFlags)
        if (a_nFlags & f.bit)
            names.emplace_back(f.name);
    return names;
}

int flag_bits(const std::vector<std::string>& a_Names) {
    int bits = 0;
    for (const std::string& n : a_Names)
        for (const flag_name& f : kFlags)
            if (n == f.name)
                bits |= f.bit;
    return bits;
}

std::optional<double> number_at(const pmt::pmt_t& a_Dict, const char* a_Key) {
    const pmt::pmt_t v = pmt::dict_ref(a_Dict, key(a_Key), pmt::PMT_NIL);
    if (pmt::is_uint64(v))
        return static_cast<double>(pmt::to_uint64(v));
    if (pmt::is_integer(v))
        return static_cast<double>(pmt::to_long(v));
    if (pmt::is_real(v))
        return pmt::to_double(v);
    return std::nullopt;
}

double required_number(const pmt::pmt_t& a_Dict, const char* a_Key, const std::string& a_Where) {
    const std::optional<double> v = number_at(a_Dict, a_Key);
    if (!v)
        throw std::invalid_argument(a_Where + " has no number '" + a_Key + "'");
    return *v;
}

pmt::pmt_t to_pmt(const estimates_message& a_Msg) {
    pmt::pmt_t channels = pmt::make_vector(a_Msg.channels.size(), pmt::PMT_NIL);
    for (std::size_t i = 0; i < a_Msg.channels.size(); ++i)
        pmt::vector_set(channels, i, channel_pmt(a_Msg.channels[i]));
    pmt::pmt_t d = pmt::make_dict();
    d = pmt::dict_add(d, key("start_sample"), pmt::from_uint64(a_Msg.start_sample));
    d = pmt::dict_add(d, key("samples"), pmt::from_uint64(a_Msg.samples));
    d = pmt::dict_add(d, key("reference"), pmt::from_long(a_Msg.reference));
    d = pmt::dict_add(d, key("course"), pmt::from_long(a_Msg.course));
    if (a_Msg.rx_time)
        d = pmt::dict_add(
            d, key("rx_time"),
            pmt::make_tuple(pmt::from_uint64(a_Msg.rx_time->first), pmt::from_double(a_Msg.rx_time->second)));
    if (a_Msg.rx_freq)
        d = pmt::dict_add(d, key("rx_freq"), pmt::from_double(*a_Msg.rx_freq));
    if (a_Msg.sample_rate)
        d = pmt::dict_add(d, key("sample_rate"), pmt::from_double(*a_Msg.sample_rate));
    return pmt::dict_add(d, key("channels"), channels);
}

estimates_message estimates_from_pmt(const pmt::pmt_t& a_Msg) {
    if (!pmt::is_dict(a_Msg))
        throw std::invalid_argument("the message is not a dictionary");
    estimates_message m;
    m.start_sample = static_cast<std::uint64_t>(number_at(a_Msg, "start_sample").value_or(0));
    m.samples = static_cast<std::uint64_t>(number_at(a_Msg, "samples").value_or(0));
    m.reference = static_cast<int>(required_number(a_Msg, "reference", "the message"));
    m.course = static_cast<int>(number_at(a_Msg, "course").value_or(0));
    m.rx_freq = number_at(a_Msg, "rx_freq");
    m.sample_rate = number_at(a_Msg, "sample_rate");
    const pmt::pmt_t channels = pmt::dict_ref(a_Msg, key("channels"), pmt::PMT_NIL);
    if (pmt::is_null(channels))
        throw std::invalid_argument("the message has no 'channels'");
    const std::vector<pmt::pmt_t> items = items_of(channels);
    for (std::size_t i = 0; i < items.size(); ++i) {
        m.channels.push_back(channel_from_pmt(items[i], i));
        if (m.channels.back().channel != static_cast<int>(i))
            throw std::invalid_argument("channels[" + std::to_string(i) + "] is not channel " + std::to_string(i));
    }
    if (m.channels.empty() || m.reference < 0 || m.reference >= static_cast<int>(m.channels.size()))
        throw std::invalid_argument("the message's reference is not one of its channels");
    return m;
}

} // namespace nalvor
} // namespace gr
